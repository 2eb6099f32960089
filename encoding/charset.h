#pragma once
// CP932 (Windows Shift-JIS) <-> UTF-8 with glibc's iconv, without any
// toolkit. glibc's "CP932" reads 0x81 0x60 as U+FF5E and stores both U+FF5E
// and U+301C WAVE DASH (what Linux input methods type) as 0x81 0x60; the same
// goes for U+2016/U+2225, U+2212/U+FF0D and U+2014/U+2015.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirufe {

// Bytes from one iconv charset to another; nullopt when a character has no
// place in the target, the input is broken, or iconv does not know a name.
std::optional<std::string> ConvertCharset(std::string_view bytes, const char* from, const char* to);

// Strict conversions: nullopt on a byte sequence that is no character of the
// source or a character the target cannot store.
std::optional<std::string> Cp932ToUtf8(std::string_view cp932);
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

// Never fails: each byte that starts no valid character reads as U+FFFD,
// and the text goes on after it.
std::string Cp932ToUtf8Lossy(std::string_view cp932);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool IsUtf8(std::string_view bytes);

// The next UTF-8 character of `s` from `at`: its code point, and `at` moved
// past it. nullopt, with `at` unmoved, for a byte that starts none.
std::optional<char32_t> NextUtf8(std::string_view s, std::size_t& at);

// CP932 one character at a time, for whole dictionaries: each character is
// asked of iconv once and remembered. Not for use from two threads at once.
class Cp932Chars {
 public:
  // A character's UTF-8 form: `size` bytes (0 when the bytes are no CP932
  // character). `exact` when storing that UTF-8 back gives the same bytes:
  // not so for the rarer of two codes CP932 has for some characters (the
  // NEC-selected IBM extensions and a few NEC symbols).
  struct Decoded {
    char utf8[4];
    std::uint8_t size;
    bool exact;
  };

  // The character of `size` bytes (1, or 2 after a lead byte) at p.
  static const Decoded& Decode(const char* p, std::size_t size);
  // Whether a lead byte and the byte after it are a CP932 character; fast
  // enough to ask of every character of a large file.
  static bool IsPair(unsigned char lead, unsigned char trail) {
    const Row& row = rows_[lead];
    if (!row.known.load(std::memory_order_acquire)) [[unlikely]] FillRow(lead);
    return ((row.bits[trail >> 6] >> (trail & 63)) & 1) != 0;
  }
  // The CP932 bytes that store a code point (1 or 2 put into out); 0 when
  // CP932 cannot store it.
  static std::size_t Encode(char32_t c, char out[2]);

 private:
  // Filled on first use, by whichever thread asks first (the dictionary
  // tool reads a large file on two).
  struct Row {
    std::atomic<bool> known;
    std::uint64_t bits[4];  // bit t: the lead byte and t are a character
  };
  static void FillRow(unsigned char lead);
  static inline Row rows_[256] = {};
};

}  // namespace mirufe
