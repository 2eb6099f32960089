#pragma once
// The Shift-JIS (CP932) byte rule every scan by character rests on (the line
// files', the codec's, the tools'): a lead byte and the byte after it are one
// character, and that second byte is never a line break, whatever its value.
namespace mirufe {

constexpr bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace mirufe
