#include "encoding/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace mirufe {
namespace {

const iconv_t kBadIconv = reinterpret_cast<iconv_t>(-1);

// One open descriptor per direction and thread: a dictionary converts a
// character at a time, so opening one each time would cost more than the work.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != kBadIconv) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() {
    if (cd_ != kBadIconv) iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    return cd_;
  }

 private:
  iconv_t cd_;
};

iconv_t ToUtf8() {
  thread_local Converter conv("UTF-8", "CP932");
  return conv.get();
}

iconv_t ToCp932() {
  thread_local Converter conv("CP932", "UTF-8");
  return conv.get();
}

// Converts all of the input; nullopt on a character the target cannot hold
// or a broken input sequence.
std::optional<std::string> ConvertStrict(iconv_t cd, std::string_view in) {
  if (cd == kBadIconv) return std::nullopt;
  std::string out;
  out.resize(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  std::size_t used = 0;
  for (;;) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // EILSEQ, or EINVAL for a sequence cut off at the end
  }
  // Flush whatever state the converter holds.
  char* dst = out.data() + used;
  std::size_t dstLeft = out.size() - used;
  if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace

std::optional<std::string> ConvertCharset(std::string_view bytes, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == kBadIconv) return std::nullopt;
  std::optional<std::string> out = ConvertStrict(cd, bytes);
  iconv_close(cd);
  return out;
}

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) { return ConvertStrict(ToUtf8(), cp932); }

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  // glibc takes some ill-formed UTF-8 (surrogates among them) without a word.
  if (!IsUtf8(utf8)) return std::nullopt;
  return ConvertStrict(ToCp932(), utf8);
}

std::string Cp932ToUtf8Lossy(std::string_view cp932) {
  iconv_t cd = ToUtf8();
  std::string utf8;
  if (cd == kBadIconv) return utf8;
  utf8.reserve(cp932.size() * 3 / 2 + 4);
  char buf[256];
  char* src = const_cast<char*>(cp932.data());
  std::size_t srcLeft = cp932.size();
  while (srcLeft > 0) {
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    utf8.append(buf, sizeof buf - dstLeft);
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // A byte that starts no valid character, or a lead byte cut off at the
    // end: a replacement character, and on after that one byte.
    utf8 += "\xEF\xBF\xBD";
    ++src;
    --srcLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return utf8;
}

std::optional<char32_t> NextUtf8(std::string_view s, std::size_t& at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  const std::size_t left = s.size() - at;
  if (left == 0) return std::nullopt;
  const unsigned char b = p[0];
  if (b < 0x80) {
    ++at;
    return b;
  }
  std::size_t n;
  char32_t c;
  char32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, c = b & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (left < n) return std::nullopt;
  for (std::size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (p[k] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at += n;
  return c;
}

bool IsUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Plain ASCII eight bytes at a time.
    while (bytes.size() - at >= 8) {
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + at, 8);
      if ((w & 0x8080808080808080ull) != 0) break;
      at += 8;
    }
    if (at == bytes.size()) break;
    if (!NextUtf8(bytes, at)) return false;
  }
  return true;
}

namespace {

struct DecodeEntry {
  Cp932Chars::Decoded d;
  std::atomic<bool> known;  // d is written, and stays as it is
};

// The tables are filled on first use by whichever thread asks first; one
// thread fills an entry while any other that asks for it waits.
std::mutex gFilling;

// Bytes through one converter: the output, or nullopt unless all of `in`
// became exactly one character.
bool ConvertOne(iconv_t cd, const char* in, std::size_t n, char* out, std::size_t cap, std::size_t& got) {
  if (cd == kBadIconv) return false;
  char* src = const_cast<char*>(in);
  std::size_t srcLeft = n;
  char* dst = out;
  std::size_t dstLeft = cap;
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || srcLeft != 0) return false;
  if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return false;
  got = cap - dstLeft;
  return got != 0;
}

// The character of `size` bytes at p, through the converters.
Cp932Chars::Decoded DecodeOne(const char* p, std::size_t size) {
  Cp932Chars::Decoded d{};
  std::size_t got = 0;
  char utf8[8];
  if (!ConvertOne(ToUtf8(), p, size, utf8, sizeof utf8, got) || got > 4) return d;
  // A single code point only.
  std::size_t at = 0;
  const std::string_view u(utf8, got);
  if (!NextUtf8(u, at) || at != got) return d;
  std::memcpy(d.utf8, utf8, got);
  d.size = static_cast<std::uint8_t>(got);
  char back[4];
  std::size_t backSize = 0;
  d.exact = ConvertOne(ToCp932(), utf8, got, back, sizeof back, backSize) && backSize == size &&
            std::memcmp(back, p, size) == 0;
  return d;
}

}  // namespace

const Cp932Chars::Decoded& Cp932Chars::Decode(const char* p, std::size_t size) {
  // Single bytes at 0-255, pairs at 256 + (lead << 8 | trail) - 0x8100.
  static const std::unique_ptr<DecodeEntry[]> table(new DecodeEntry[256 + 0x10000 - 0x8100]());
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  if (size == 2 && b[0] < 0x81) {
    // Below every lead byte: never a two-byte character.
    static const Decoded kNone{};
    return kNone;
  }
  DecodeEntry& e = table[size == 2 ? 256 + ((std::size_t{b[0]} << 8 | b[1]) - 0x8100) : b[0]];
  if (e.known.load(std::memory_order_acquire)) return e.d;
  const std::lock_guard<std::mutex> lock(gFilling);
  if (!e.known.load(std::memory_order_relaxed)) {
    e.d = DecodeOne(p, size);
    e.known.store(true, std::memory_order_release);
  }
  return e.d;
}

void Cp932Chars::FillRow(unsigned char lead) {
  std::uint64_t bits[4] = {};
  for (unsigned t = 0; t < 256; ++t) {
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(t)};
    if (Decode(pair, 2).size != 0) bits[t >> 6] |= std::uint64_t{1} << (t & 63);
  }
  Row& row = rows_[lead];
  const std::lock_guard<std::mutex> lock(gFilling);
  if (row.known.load(std::memory_order_relaxed)) return;
  std::memcpy(row.bits, bits, sizeof bits);
  row.known.store(true, std::memory_order_release);
}

std::size_t Cp932Chars::Encode(char32_t c, char out[2]) {
  // Code points of the first plane: 0 unknown, else bit 31, the length in
  // bits 16-17 and the bytes in bits 0-15 (first byte high).
  // Any thread may fill a slot: each is one whole word.
  static const std::unique_ptr<std::atomic<std::uint32_t>[]> table(new std::atomic<std::uint32_t>[0x10000]());
  if (c >= 0xD800 && c <= 0xDFFF) return 0;
  std::atomic<std::uint32_t>* slot = c < 0x10000 ? &table[c] : nullptr;
  std::uint32_t known = slot == nullptr ? 0 : slot->load(std::memory_order_relaxed);
  if (known == 0) {
    // The UTF-8 form of c, through iconv.
    char utf8[4];
    std::size_t n;
    if (c < 0x80) {
      utf8[0] = static_cast<char>(c), n = 1;
    } else if (c < 0x800) {
      utf8[0] = static_cast<char>(0xC0 | (c >> 6)), utf8[1] = static_cast<char>(0x80 | (c & 0x3F)), n = 2;
    } else if (c < 0x10000) {
      utf8[0] = static_cast<char>(0xE0 | (c >> 12)), utf8[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8[2] = static_cast<char>(0x80 | (c & 0x3F)), n = 3;
    } else if (c <= 0x10FFFF) {
      utf8[0] = static_cast<char>(0xF0 | (c >> 18)), utf8[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F)), utf8[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    } else {
      return 0;
    }
    char bytes[4];
    std::size_t got = 0;
    std::uint32_t entry = std::uint32_t{1} << 31;
    if (ConvertOne(ToCp932(), utf8, n, bytes, sizeof bytes, got) && got <= 2) {
      entry |= static_cast<std::uint32_t>(got) << 16;
      entry |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) << 8;
      if (got == 2) entry |= static_cast<unsigned char>(bytes[1]);
    }
    if (slot == nullptr) {
      if (got == 0 || got > 2) return 0;
      out[0] = bytes[0];
      if (got == 2) out[1] = bytes[1];
      return got;
    }
    slot->store(entry, std::memory_order_relaxed);
    known = entry;
  }
  const std::size_t size = (known >> 16) & 3;
  if (size >= 1) out[0] = static_cast<char>((known >> 8) & 0xFF);
  if (size == 2) out[1] = static_cast<char>(known & 0xFF);
  return size;
}

}  // namespace mirufe
