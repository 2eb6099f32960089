#pragma once
// Line breaks as her files keep them: every break CR LF, read by character
// (a byte after a Shift-JIS lead byte is never a break). Tells whether a
// text is already in that form, and makes it so, 64 bytes at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "encoding/shiftjis.h"
#include "linefiles/blocks.h"

namespace mirufe {

// Whether a byte is a Shift-JIS lead byte.
inline bool Lead(char c) { return IsLeadByte(static_cast<unsigned char>(c)); }

// Whether a character starts at k, given that one starts at `from` (<= k).
// A byte outside the lead range always ends a character, so only the run of
// lead-range bytes right before k matters: read from its start, it pairs up,
// and an odd run leaves its last byte waiting for k as its second byte.
inline bool AtBoundary(const char* from, const char* k) {
  const char* p = k;
  while (p > from && Lead(p[-1])) --p;
  return ((k - p) & 1) == 0;
}

// Tells, block by block, whether a text's breaks are all CR LF already. A
// byte is a second byte when an odd run of lead-range bytes ends right
// before it; the runs are found for 64 bytes at a time with the carry trick
// JSON parsers use for runs of backslashes.
class CrLfCheck {
 public:
  void Block(const char* p) {
    const blocks::Masks m = blocks::Masks64(p);
    const std::uint64_t second = blocks::SecondBytes(m.lead, nextIsSecond_);
    const std::uint64_t cr = m.cr & ~second;
    const std::uint64_t lf = m.lf & ~second;
    // Every CR that starts a character is followed by an LF, and every such
    // LF follows one.
    if (((cr << 1) | lastCr_) != lf) ok_ = false;
    lastCr_ = cr >> 63;
  }
  void Tail(const char* p, std::size_t n) {
    char block[64] = {};
    std::memcpy(block, p, n);
    Block(block);
  }
  bool Ok() const { return ok_ && lastCr_ == 0; }
  bool Failed() const { return !ok_; }

 private:
  std::uint64_t nextIsSecond_ = 0;
  std::uint64_t lastCr_ = 0;
  bool ok_ = true;
};

// Whether every break of the text is CR LF already.
bool IsCrLfText(std::string_view text);
// How many bytes making every break CR LF would add.
std::size_t MissingBreakBytes(std::string_view text);
// The text with every break made CR LF, `extra` (MissingBreakBytes) bytes
// longer, in a new string.
std::string Normalised(std::string_view in, std::size_t extra);
// The same in the string's own memory, which must have room for `extra`
// more bytes: a large file never needs a second copy of itself.
void NormaliseInPlace(std::string& text, std::size_t extra);
// Whether the text's last byte is a lead byte still waiting for its second,
// reading by character from its start.
bool EndsInLoneLead(std::string_view text);
// The text as the one line it is meant to be: every CR or LF that would end
// a line on reading (one that starts a character) is left out. A CR or LF
// after a lead byte is that character's second byte and stays.
std::string AsOneLine(std::string_view text);
// Whether the last two bytes are CR LF, whatever characters they belong to.
bool EndsInCrLf(std::string_view text);
// Asks for a large buffer's memory in huge pages: reading a big dictionary
// then costs a few hundred page faults instead of tens of thousands.
void AdviseHugePages(std::string& buffer);

}  // namespace mirufe
