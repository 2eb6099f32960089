#include "linefiles/linestream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linefiles/open.h"

namespace mirufe {
namespace {

// The block scanners, written once and compiled twice: for any x86-64 and
// for processors with AVX2, chosen when the program runs.
template <bool kAvx2>
[[gnu::always_inline]] inline blocks::Masks MasksOf(const char* p) {
#if defined(MIRUFE_HAVE_AVX2_PATH)
  if constexpr (kAvx2) return blocks::Masks64Avx2(p);
#endif
  return blocks::Masks64(p);
}

template <bool kAvx2>
[[gnu::always_inline]] inline int PopcountOf(std::uint64_t x) {
  if constexpr (kAvx2) return __builtin_popcountll(x);
  return blocks::Popcount64(x);
}

// Lists the line breaks of n whole blocks from buf + from into out, as
// offsets of their first bytes; returns the end of the list.
template <bool kAvx2>
[[gnu::always_inline]] inline std::uint32_t* ListBreaksWith(const char* buf, std::size_t from, std::size_t n,
                                                           std::uint64_t& secondIn, std::uint64_t& crCarryIn,
                                                           std::uint32_t* out) {
  // The carries in locals: through memory, each block would wait on the
  // last one's store.
  std::uint64_t second = secondIn, crCarry = crCarryIn;
  for (std::size_t b = 0; b < n; ++b) {
    const std::size_t base = from + 64 * b;
    const blocks::Masks m = MasksOf<kAvx2>(buf + base);
    const std::uint64_t sb = blocks::SecondBytes(m.lead, second);
    const std::uint64_t cr = m.cr & ~sb;
    const std::uint64_t lf = m.lf & ~sb;
    // A CR starts a break; so does an LF, unless it completes a CR LF.
    std::uint64_t ends = cr | (lf & ~((cr << 1) | crCarry));
    crCarry = cr >> 63;
    // Eight at a time without a branch per break, the pointer moved on by
    // how many there were.
    const std::uint32_t at = static_cast<std::uint32_t>(base);
    const int count = PopcountOf<kAvx2>(ends);
    for (std::uint32_t* o = out; ends != 0; o += 8) {
      for (int k = 0; k < 8; ++k) {
        o[k] = at + static_cast<std::uint32_t>(__builtin_ctzll(ends | (std::uint64_t{1} << 63)));
        ends &= ends - 1;
      }
    }
    out += count;
  }
  secondIn = second;
  crCarryIn = crCarry;
  return out;
}

std::uint32_t* ListBreaksPlain(const char* buf, std::size_t from, std::size_t n, std::uint64_t& second,
                               std::uint64_t& crCarry, std::uint32_t* out) {
  return ListBreaksWith<false>(buf, from, n, second, crCarry, out);
}

// What a count carries from block to block.
struct CountState {
  std::uint64_t count = 0, second = 0, crCarry = 0, afterBreak = 1, extra = 0;
  bool found = false;
};

// Counts n blocks of 64 bytes (the last one `lastValid` bytes long); with
// `live`, stops at the first empty line.
template <bool kAvx2>
[[gnu::always_inline]] inline void CountWith(const char* p, std::size_t n, std::size_t lastValid, bool live,
                                             CountState& state) {
  CountState st = state;  // in registers over the loop
  for (std::size_t b = 0; b < n; ++b, p += 64) {
    const blocks::Masks m = MasksOf<kAvx2>(p);
    const std::uint64_t sb = blocks::SecondBytes(m.lead, st.second);
    const std::uint64_t cr = m.cr & ~sb;
    const std::uint64_t lf = m.lf & ~sb;
    const std::uint64_t pairLf = lf & ((cr << 1) | st.crCarry);
    const std::uint64_t starts = cr | (lf & ~pairLf);
    const std::uint64_t breaks = cr | lf;
    // An empty line: a break starting right after the last byte of another
    // one, or at the very start.
    const std::uint64_t empties = starts & ((breaks << 1) | st.afterBreak);
    st.crCarry = cr >> 63;
    st.afterBreak = (breaks >> ((b + 1 == n ? lastValid : 64) - 1)) & 1;
    if (live && empties != 0) {
      st.count += static_cast<std::uint64_t>(PopcountOf<kAvx2>(starts & ((empties & (~empties + 1)) - 1)));
      st.found = true;
      break;
    }
    const int k = PopcountOf<kAvx2>(starts);
    st.count += static_cast<std::uint64_t>(k);
    st.extra += static_cast<std::uint64_t>(k - PopcountOf<kAvx2>(pairLf));
  }
  state = st;
}

void CountPlain(const char* p, std::size_t n, std::size_t lastValid, bool live, CountState& st) {
  CountWith<false>(p, n, lastValid, live, st);
}

#if defined(MIRUFE_HAVE_AVX2_PATH)
__attribute__((target("avx2,popcnt,bmi"))) std::uint32_t* ListBreaksAvx2(const char* buf, std::size_t from,
                                                                          std::size_t n, std::uint64_t& second,
                                                                          std::uint64_t& crCarry,
                                                                          std::uint32_t* out) {
  return ListBreaksWith<true>(buf, from, n, second, crCarry, out);
}
__attribute__((target("avx2,popcnt,bmi"))) void CountAvx2(const char* p, std::size_t n, std::size_t lastValid,
                                                           bool live, CountState& st) {
  CountWith<true>(p, n, lastValid, live, st);
}
// GCC 12 takes the deliberately undefined register inside its own
// widening intrinsic for an uninitialised variable.
// The breaks of each block listed with one compress.
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi2,popcnt,bmi"))) std::uint32_t* ListBreaksAvx512(
    const char* buf, std::size_t from, std::size_t n, std::uint64_t& secondIn, std::uint64_t& crCarryIn,
    std::uint32_t* out) {
  std::uint64_t second = secondIn, crCarry = crCarryIn;
  for (std::size_t b = 0; b < n; ++b) {
    const std::size_t base = from + 64 * b;
    const blocks::Masks m = blocks::Masks64Avx512(buf + base);
    const std::uint64_t sb = blocks::SecondBytes(m.lead, second);
    const std::uint64_t cr = m.cr & ~sb;
    const std::uint64_t lf = m.lf & ~sb;
    const std::uint64_t ends = cr | (lf & ~((cr << 1) | crCarry));
    crCarry = cr >> 63;
    out = blocks::ListBreaks512(ends, base, out);
  }
  secondIn = second;
  crCarryIn = crCarry;
  return out;
}
#endif

std::uint32_t* ListBreaks(const char* buf, std::size_t from, std::size_t n, std::uint64_t& second,
                          std::uint64_t& crCarry, std::uint32_t* out) {
#if defined(MIRUFE_HAVE_AVX2_PATH)
  if (blocks::HaveAvx512()) return ListBreaksAvx512(buf, from, n, second, crCarry, out);
  if (blocks::HaveAvx2()) return ListBreaksAvx2(buf, from, n, second, crCarry, out);
#endif
  return ListBreaksPlain(buf, from, n, second, crCarry, out);
}

void CountBlocks(const char* p, std::size_t n, std::size_t lastValid, bool live, CountState& st) {
#if defined(MIRUFE_HAVE_AVX2_PATH)
  if (blocks::HaveAvx2()) return CountAvx2(p, n, lastValid, live, st);
#endif
  CountPlain(p, n, lastValid, live, st);
}

// What the search for a prompt line carries from block to block: the
// scanner's carries, whether the last byte was an LF (a line starts after
// it; at the start of the file, the first line), and the parity of the
// number of lines started so far.
struct PromptScan {
  std::uint64_t second = 0, crCarry = 0, lfCarry = 1, odd = 0;
};

#if defined(MIRUFE_HAVE_AVX2_PATH)
__attribute__((target("avx2"))) inline std::uint64_t BytesAvx2(const char* p, char c) {
  const __m256i v = _mm256_set1_epi8(c);
  const auto lo = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), v)));
  const auto hi = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), v)));
  return static_cast<std::uint64_t>(lo) | static_cast<std::uint64_t>(hi) << 32;
}

__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t BytesAvx512(const char* p, char c) {
  return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(c));
}
#endif

// Bit i set where byte i of the block is c.
template <int kWidth>
[[gnu::always_inline]] inline std::uint64_t BytesOf(const char* p, char c) {
#if defined(MIRUFE_HAVE_AVX2_PATH)
  if constexpr (kWidth == 2) return BytesAvx512(p, c);
  if constexpr (kWidth == 1) return BytesAvx2(p, c);
#endif
  std::uint64_t m = 0;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(c);
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v)))) << (16 * k);
  }
#else
  for (int i = 0; i < 64; ++i) m |= static_cast<std::uint64_t>(p[i] == c) << i;
#endif
  return m;
}

// Bit i set when an odd number of bits up to and including i are.
inline std::uint64_t PrefixParity(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// A block's masks on the path of width kWidth: 0 any x86-64, 1 AVX2, 2 AVX-512.
template <int kWidth>
[[gnu::always_inline]] inline blocks::Masks MasksAt(const char* p) {
#if defined(MIRUFE_HAVE_AVX2_PATH)
  if constexpr (kWidth == 2) return blocks::Masks64Avx512(p);
#endif
  return MasksOf<kWidth == 1>(p);
}

// A block's CRs and LFs that are not second bytes, where its breaks start
// and where its lines start, given the carries from the block before; only
// `second` is moved on, the caller decides when the other carries are.
struct Edges {
  std::uint64_t cr, lf, ends, starts;
};
[[gnu::always_inline]] inline Edges EdgesOf(const blocks::Masks& m, std::uint64_t& second, std::uint64_t crCarry,
                                            std::uint64_t lfCarry) {
  const std::uint64_t sb = blocks::SecondBytes(m.lead, second);
  const std::uint64_t cr = m.cr & ~sb;
  const std::uint64_t lf = m.lf & ~sb;
  const std::uint64_t afterCr = (cr << 1) | crCarry;
  // A break starts at a CR, or at an LF that does not complete a CR LF; a
  // line starts after an LF, and after a CR with no LF after it.
  return {cr, lf, cr | (lf & ~afterCr), (lf << 1) | lfCarry | (afterCr & ~lf)};
}

// Scans up to n blocks from buf + from for the starts of lines 0, 2, 4 …
// that are empty, or that start with the bytes a, b (b is read from the
// byte after each block too, so it must be there). Returns how many blocks
// had neither; when fewer than n, the next block has, and `empty` and
// `start` hold them, only those of its first `valid` bytes.
template <int kWidth>
[[gnu::always_inline]] inline std::size_t PromptsWith(const char* buf, std::size_t from, std::size_t n,
                                                      std::size_t valid, char a, char b, PromptScan& state,
                                                      std::uint64_t& empty, std::uint64_t& start) {
  PromptScan st = state;  // in registers over the loop
  std::size_t k = 0;
  for (; k < n; ++k) {
    const char* const p = buf + from + 64 * k;
    blocks::Masks m = MasksAt<kWidth>(p);
    // The masks made before the second bytes are known: a compare that
    // waited on the carry from the block before would slow every block.
    asm("" : "+r"(m.cr), "+r"(m.lf));
    const auto [cr, lf, ends, starts] = EdgesOf(m, st.second, st.crCarry, st.lfCarry);
    st.crCarry = cr >> 63;
    st.lfCarry = lf >> 63;
    const std::uint64_t pairs = BytesOf<kWidth>(p, a) & BytesOf<kWidth>(p + 1, b);
    // Most blocks start no line that is empty or begins with a, b: for
    // those only the number of lines started counts.
    const std::uint64_t odd = st.odd;
    st.odd ^= static_cast<std::uint64_t>(PopcountOf<kWidth != 0>(starts) & 1);
    if ((starts & (ends | pairs)) == 0) [[likely]] continue;
    // Lines 0, 2, 4 … are those with an odd number of starts up to theirs.
    const std::uint64_t keep = k + 1 == n && valid < 64 ? (std::uint64_t{1} << valid) - 1 : ~std::uint64_t{0};
    const std::uint64_t prompts = starts & (PrefixParity(starts) ^ (0 - odd)) & keep;
    if ((prompts & (ends | pairs)) != 0) {
      empty = prompts & ends;
      start = prompts & pairs;
      break;
    }
  }
  state = st;
  return k;
}

#if defined(MIRUFE_HAVE_AVX2_PATH)
// Bit i set where byte i + j of the block is input[j], for some j < kInput:
// unrolled, gathered in a mask register and moved out once.
template <std::size_t kInput>
__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t InputBytes512(const char* p, const char* input) {
  __mmask64 m = 0;
#pragma GCC unroll 16
  for (std::size_t j = 0; j < kInput; ++j) {
    m = _kor_mask64(m, _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + j), _mm512_set1_epi8(input[j])));
  }
  return m;
}

// The same with 32-byte registers: the compares gathered in two registers,
// their masks taken once.
template <std::size_t kInput>
__attribute__((target("avx2"))) inline std::uint64_t InputBytesAvx2(const char* p, const char* input) {
  __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
#pragma GCC unroll 16
  for (std::size_t j = 0; j < kInput; ++j) {
    const __m256i c = _mm256_set1_epi8(input[j]);
    lo = _mm256_or_si256(lo, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j)), c));
    hi = _mm256_or_si256(hi,
                         _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 + j)), c));
  }
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(lo))) |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(hi))) << 32;
}
#endif

// What passing over prompts carries from block to block: as PromptScan,
// and the line starts and break starts seen.
struct PassScan {
  std::uint64_t second = 0, crCarry = 0, lfCarry = 1, starts = 0;
  // The last block with a break start since they were last taken: its
  // offset in the buffer, its break starts (none when there was no such
  // block) and its CRs.
  std::uint64_t endsAt = 0, lastEnds = 0, lastCrs = 0;
};

// Scans up to n blocks from buf + from (with 64 + kMaxPassInput bytes
// readable after each) for the starts of lines 0, 2, 4 … that could hold a
// window equal to one of `input` at the same place, or are shorter than
// `minLength` (a CR or LF in their first bytes, second byte or not).
// Returns how many blocks had none; when fewer than n, the next block has,
// `found` holds them and `starts` the block's line starts, and the counts
// in `state` are those before the block.
template <int kWidth, std::size_t kInput = 0>
[[gnu::always_inline]] inline std::size_t PassWith(const char* buf, std::size_t from, std::size_t n,
                                                   std::string_view input, std::size_t minLength, PassScan& state,
                                                   std::uint64_t& found, std::uint64_t& startsOut) {
  PassScan st = state;
  std::size_t k = 0;
  for (; k < n; ++k) {
    const char* const p = buf + from + 64 * k;
    const blocks::Masks m = MasksAt<kWidth>(p);
    const auto [cr, lf, ends, starts] = EdgesOf(m, st.second, st.crCarry, st.lfCarry);
    // Every CR or LF of the block and of the next, for the short lines.
    const std::uint64_t rawLo = m.cr | m.lf;
    const std::uint64_t rawHi = BytesOf<kWidth>(p + 64, '\r') | BytesOf<kWidth>(p + 64, '\n');
    std::uint64_t near = rawLo;
    for (std::size_t j = 1; j < minLength; ++j) near |= (rawLo >> j) | (rawHi << (64 - j));
#if defined(MIRUFE_HAVE_AVX2_PATH)
    if constexpr (kInput != 0 && kWidth == 2) {
      near |= InputBytes512<kInput>(p, input.data());
    } else if constexpr (kInput != 0 && kWidth == 1) {
      near |= InputBytesAvx2<kInput>(p, input.data());
    } else {
      for (std::size_t j = 0; j < input.size(); ++j) near |= BytesOf<kWidth>(p + j, input[j]);
    }
#else
    for (std::size_t j = 0; j < input.size(); ++j) near |= BytesOf<kWidth>(p + j, input[j]);
#endif
    if ((starts & near) != 0) [[unlikely]] {
      // Lines 0, 2, 4 … are those with an odd number of starts up to theirs.
      const std::uint64_t prompts = starts & (PrefixParity(starts) ^ (0 - (st.starts & 1)));
      if ((prompts & near) != 0) {
        found = prompts & near;
        startsOut = starts;
        break;
      }
    }
    if (ends != 0) {
      st.endsAt = from + 64 * k;
      st.lastEnds = ends;
      st.lastCrs = cr;
    }
    st.crCarry = cr >> 63;
    st.lfCarry = lf >> 63;
    st.starts += static_cast<std::uint64_t>(PopcountOf<kWidth != 0>(starts));
  }
  state = st;
  return k;
}

std::size_t PassPlain(const char* buf, std::size_t from, std::size_t n, std::string_view input,
                      std::size_t minLength, PassScan& st, std::uint64_t& found, std::uint64_t& starts) {
  return PassWith<0>(buf, from, n, input, minLength, st, found, starts);
}

#if defined(MIRUFE_HAVE_AVX2_PATH)
// The input's length fixed at compile time where it is short: its compares
// unrolled. Inlined into each path's own function, compiled for its width.
template <int kWidth>
[[gnu::always_inline]] inline std::size_t PassBySize(const char* buf, std::size_t from, std::size_t n,
                                                     std::string_view input, std::size_t minLength, PassScan& st,
                                                     std::uint64_t& found, std::uint64_t& starts) {
  switch (input.size()) {
#define MIRUFE_PASS_CASE(k) \
  case k:                   \
    return PassWith<kWidth, k>(buf, from, n, input, minLength, st, found, starts);
    MIRUFE_PASS_CASE(1) MIRUFE_PASS_CASE(2) MIRUFE_PASS_CASE(3) MIRUFE_PASS_CASE(4)
    MIRUFE_PASS_CASE(5) MIRUFE_PASS_CASE(6) MIRUFE_PASS_CASE(7) MIRUFE_PASS_CASE(8)
    MIRUFE_PASS_CASE(9) MIRUFE_PASS_CASE(10) MIRUFE_PASS_CASE(11) MIRUFE_PASS_CASE(12)
    MIRUFE_PASS_CASE(13) MIRUFE_PASS_CASE(14) MIRUFE_PASS_CASE(15) MIRUFE_PASS_CASE(16)
#undef MIRUFE_PASS_CASE
    default:
      return PassWith<kWidth>(buf, from, n, input, minLength, st, found, starts);
  }
}
__attribute__((target("avx2,popcnt,bmi"))) std::size_t PassAvx2(const char* buf, std::size_t from, std::size_t n,
                                                                  std::string_view input, std::size_t minLength,
                                                                  PassScan& st, std::uint64_t& found,
                                                                  std::uint64_t& starts) {
  return PassBySize<1>(buf, from, n, input, minLength, st, found, starts);
}
__attribute__((target("avx2,avx512f,avx512bw,popcnt,bmi"))) std::size_t PassAvx512(
    const char* buf, std::size_t from, std::size_t n, std::string_view input, std::size_t minLength, PassScan& st,
    std::uint64_t& found, std::uint64_t& starts) {
  return PassBySize<2>(buf, from, n, input, minLength, st, found, starts);
}
#endif

std::size_t Pass(const char* buf, std::size_t from, std::size_t n, std::string_view input, std::size_t minLength,
                 PassScan& st, std::uint64_t& found, std::uint64_t& starts) {
#if defined(MIRUFE_HAVE_AVX2_PATH)
  if (blocks::HaveAvx512()) return PassAvx512(buf, from, n, input, minLength, st, found, starts);
  if (blocks::HaveAvx2()) return PassAvx2(buf, from, n, input, minLength, st, found, starts);
#endif
  return PassPlain(buf, from, n, input, minLength, st, found, starts);
}

std::size_t PromptsPlain(const char* buf, std::size_t from, std::size_t n, std::size_t valid, char a, char b,
                         PromptScan& st, std::uint64_t& empty, std::uint64_t& start) {
  return PromptsWith<0>(buf, from, n, valid, a, b, st, empty, start);
}

#if defined(MIRUFE_HAVE_AVX2_PATH)
__attribute__((target("avx2,popcnt,bmi"))) std::size_t PromptsAvx2(const char* buf, std::size_t from,
                                                                     std::size_t n, std::size_t valid, char a,
                                                                     char b, PromptScan& st, std::uint64_t& empty,
                                                                     std::uint64_t& start) {
  return PromptsWith<1>(buf, from, n, valid, a, b, st, empty, start);
}
__attribute__((target("avx2,avx512f,avx512bw,popcnt,bmi"))) std::size_t PromptsAvx512(
    const char* buf, std::size_t from, std::size_t n, std::size_t valid, char a, char b, PromptScan& st,
    std::uint64_t& empty, std::uint64_t& start) {
  return PromptsWith<2>(buf, from, n, valid, a, b, st, empty, start);
}
#endif

std::size_t Prompts(const char* buf, std::size_t from, std::size_t n, std::size_t valid, char a, char b,
                    PromptScan& st, std::uint64_t& empty, std::uint64_t& start) {
#if defined(MIRUFE_HAVE_AVX2_PATH)
  if (blocks::HaveAvx512()) return PromptsAvx512(buf, from, n, valid, a, b, st, empty, start);
  if (blocks::HaveAvx2()) return PromptsAvx2(buf, from, n, valid, a, b, st, empty, start);
#endif
  return PromptsPlain(buf, from, n, valid, a, b, st, empty, start);
}

}  // namespace

LineStream::LineStream(const std::string& fileName) : name_(fileName) {
  // Room for a chunk, the unscanned rest of the last one and a line's start,
  // a last block padded to 64 bytes, and the bytes readable past a line's
  // start. Zeroed, so bytes read past a short line's end are never undefined.
  buf_.reset(new char[kChunk + kHead + 64 + kReadableFromLineStart]());
  // Sixteen entries of room past the most a batch can list.
  pos_.reset(new std::uint32_t[kBatch * 64 + 16]);
  head_.reserve(kHead + kReadableFromLineStart);
  // Opened last: nothing after it can throw and leave the file open.
  std::size_t size = 0;
  fd_ = OpenLineFile(fileName, size);
}

LineStream::~LineStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineStream::ScanBatch() {
  next_ = count_ = 0;
  std::uint32_t* const list = pos_.get();
  std::uint32_t* out = list;
  for (;;) {
    if (end_ - scan_ >= 64) {
      const std::size_t n = std::min(kBatch, (end_ - scan_) / 64);
      out = ListBreaks(buf_.get(), scan_, n, second_, crCarry_, out);
      scan_ += 64 * n;
      if (out != list) break;
    } else if (out != list) {
      break;  // a refill would move the bytes the listed breaks point into
    } else if (!eof_) {
      Refill();
    } else if (scan_ < end_) {
      // The last bytes, padded with bytes that are neither breaks nor lead
      // bytes, in the room after them.
      char* const tail = buf_.get() + scan_;
      std::memset(tail + (end_ - scan_), 0, 64 - (end_ - scan_));
      out = ListBreaks(buf_.get(), scan_, 1, second_, crCarry_, out);
      scan_ = end_;
      break;
    } else {
      break;
    }
  }
  count_ = static_cast<std::size_t>(out - list);
  return count_ != 0 || scan_ < end_ || !eof_;
}

bool LineStream::FindPromptWith(std::string_view first, std::size_t min, std::size_t max, const void* f,
                                bool (*accepts)(const void*, std::string_view)) {
  char* const buf = buf_.get();
  PromptScan st;
  for (;;) {
    // Whole blocks, each with the bytes after it that a line starting in
    // it and `max` bytes long reaches, and the byte after those.
    std::size_t n = 0, valid = 64;
    if (end_ - scan_ >= 64 + max) {
      n = (end_ - scan_ - max) / 64;
    } else if (!eof_) {
      // Nothing before the bytes not yet scanned is needed again.
      start_ = scan_;
      headHeld_ = false;
      Refill();
      continue;
    } else if (scan_ < end_) {
      // The last bytes, padded with bytes that are neither breaks nor lead
      // bytes, in the room after them.
      std::memset(buf + end_, 0, 64 + 1);
      n = (end_ - scan_ + 63) / 64;
      valid = end_ - scan_ - 64 * (n - 1);
    } else {
      return false;
    }
    std::uint64_t empty = 0, start = 0;
    const std::size_t clean = Prompts(buf, scan_, n, valid, first[0], first[1], st, empty, start);
    const std::size_t base = scan_ + 64 * clean;
    scan_ += 64 * n;
    if (clean < n) {
      // The next block's lines, in order; the blocks after it come again.
      scan_ = base + 64;
      if (scan_ > end_) scan_ = end_;
      for (std::uint64_t events = empty | start; events != 0; events &= events - 1) {
        const std::uint64_t bit = events & (~events + 1);
        if ((empty & bit) != 0) return false;
        if (TakeLine(base + static_cast<std::size_t>(__builtin_ctzll(bit)), min, max, f, accepts)) return true;
      }
    } else if (scan_ > end_) {
      scan_ = end_;
    }
  }
}

bool LineStream::TakeLine(std::size_t s, std::size_t min, std::size_t max, const void* f,
                          bool (*accepts)(const void*, std::string_view)) {
  // Its break: the first CR or LF from its start, by character.
  const char* const buf = buf_.get();
  const std::size_t limit = std::min(end_, s + max + 1);
  std::size_t i = s;
  while (i < limit) {
    const auto c = static_cast<unsigned char>(buf[i]);
    if (c == '\r' || c == '\n') break;
    i += IsLeadByte(c) ? 2 : 1;
  }
  std::size_t e;
  if (i < limit) {
    e = i;
  } else if (i >= end_ && eof_) {
    e = end_;  // the last line, with no break after it
  } else {
    return false;  // longer than `max`
  }
  if (e - s < min || e - s > max || !accepts(f, std::string_view(buf + s, e - s))) return false;
  next_ = count_ = 0;
  headHeld_ = false;
  if (e == end_) {
    start_ = scan_ = end_;
    lastGiven_ = true;
    return true;
  }
  // The next line starts after the break's first byte, as in a walk.
  start_ = scan_ = e + 1;
  prevCr_ = buf[e] == '\r';
  second_ = 0;
  crCarry_ = prevCr_ ? 1 : 0;
  return true;
}

LineStream::Passed LineStream::PassOverPrompts(std::string_view input, std::size_t minLength) {
  Passed passed;
  if (lastGiven_ || headHeld_) return passed;
  // From the line's start again: breaks listed past it are listed again
  // when the walk takes over.
  next_ = count_ = 0;
  scan_ = start_;
  PassScan st;
  st.crCarry = prevCr_ ? 1 : 0;  // the LF of a CR LF may come first
  st.lfCarry = prevCr_ ? 0 : 1;
  // Where the next line starts as a walk sees it: after the first byte of
  // the last break passed (a file offset), and whether that byte is a CR.
  std::uint64_t lineAt = fileBase_ + start_;
  bool lineCr = prevCr_;
  const auto keepLine = [&] {
    if (!(headHeld_ && headOffset_ == lineAt)) {
      headHeld_ = false;
      start_ = static_cast<std::size_t>(lineAt - fileBase_);
    }
  };
  char* const buf = buf_.get();
  constexpr std::size_t kAfter = 64 + kMaxPassInput;  // read past each block
  for (;;) {
    if (end_ - scan_ >= 64 + kAfter) {
      const std::size_t n = (end_ - scan_ - kAfter) / 64;
      std::uint64_t found = 0, starts = 0;
      const std::size_t clean = Pass(buf, scan_, n, input, minLength, st, found, starts);
      if (st.lastEnds != 0) {
        const int last = 63 - __builtin_clzll(st.lastEnds);
        lineAt = fileBase_ + st.endsAt + static_cast<std::uint64_t>(last) + 1;
        lineCr = ((st.lastCrs >> last) & 1) != 0;
        st.lastEnds = 0;
      }
      if (clean < n) {
        // A prompt the walk must read: it takes over at its start, the
        // prompts before it passed over.
        const int bit = __builtin_ctzll(found);
        const std::size_t s = scan_ + 64 * clean + static_cast<std::size_t>(bit);
        passed.prompts = (st.starts + static_cast<std::uint64_t>(
                                          blocks::Popcount64(starts & ((std::uint64_t{1} << bit) - 1)))) / 2;
        start_ = scan_ = s;
        prevCr_ = false;
        second_ = crCarry_ = 0;
        headHeld_ = false;
        return passed;
      }
      scan_ += 64 * n;
    } else if (!eof_) {
      keepLine();
      Refill();
    } else {
      break;  // near the end: the walk reads the rest
    }
  }
  // The walk takes over at the line after the last break passed, listing
  // breaks from where the scan stopped.
  keepLine();
  prevCr_ = lineCr;
  second_ = st.second;
  crCarry_ = st.crCarry;
  // Every break passed has started a line after it, but one at the very end
  // of what was scanned; the first line started after none.
  const std::uint64_t breaks = st.starts + (st.crCarry | st.lfCarry) - 1;
  passed.prompts = (breaks + 1) / 2;
  passed.atReply = breaks % 2 == 1;
  return passed;
}

void LineStream::Refill() {
  // Keep the current line's start and the bytes not yet scanned; of a line
  // longer than that, only its first bytes.
  std::size_t keep = start_;
  if (!headHeld_ && scan_ - start_ > kHead) {
    head_.assign(buf_.get() + start_, kHead);
    headOffset_ = fileBase_ + start_;
    headHeld_ = true;
  }
  if (headHeld_) keep = scan_;
  const std::size_t kept = end_ - keep;
  if (keep != 0) std::memmove(buf_.get(), buf_.get() + keep, kept);
  fileBase_ += keep;
  start_ -= std::min(start_, keep);
  scan_ -= keep;
  end_ = kept;
  const std::size_t got = ReadChunk(buf_.get() + end_);
  if (got == 0) {
    eof_ = true;
    return;
  }
  end_ += got;
  total_ += got;
  // The file may grow while it is read.
  if (firstPass_ && total_ > LineList::kCapacity) throw CapacityError();
}

std::size_t LineStream::ReadChunk(char* into) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, kChunk);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw FileOpenError(name_);
  }
}

void LineStream::Finish() {
  // The rest is read without looking at it: only an error or the size
  // bound can come of it.
  while (!eof_) {
    const std::size_t got = ReadChunk(buf_.get());
    if (got == 0) {
      eof_ = true;
      break;
    }
    total_ += got;
    if (total_ > LineList::kCapacity) throw CapacityError();
  }
  lastGiven_ = true;
  // Making every break CR LF at most doubles a text; only a text that big
  // needs its breaks counted.
  if (2 * total_ <= LineList::kCapacity) return;
  if (!extraKnown_) {
    Restart(0);
    Count(false);
  }
  if (total_ + extra_ > LineList::kCapacity) throw CapacityError();
}

std::size_t LineStream::LiveCount(std::size_t enough) { return Count(true, enough); }

std::size_t LineStream::Count(bool live, std::size_t enough) {
  // Counted block by block, without visiting lines.
  char* const buf = buf_.get();
  CountState st;
  std::uint64_t total = 0;
  std::size_t have = 0;
  std::uint64_t offset = 0;  // file offset of buf[0]
  while (!st.found) {
    if (live) checkpoints_.push_back({offset, st.second, st.crCarry, st.count});
    const std::size_t got = ReadChunk(buf + have);
    if (got == 0) {
      eof_ = true;
      if (have != 0) {
        // The last bytes, padded with bytes that are neither breaks nor
        // lead bytes.
        std::memset(buf + have, 0, 64 - have);
        CountBlocks(buf, 1, have, live, st);
      }
      if (!st.found) {
        // The piece after the last break is a line when it is not empty.
        if (st.afterBreak == 0) ++st.count;
        extra_ = st.extra;
        extraKnown_ = true;
      }
      break;
    }
    total += got;
    if (total > LineList::kCapacity) throw CapacityError();
    have += got;
    const std::size_t full = have & ~std::size_t{63};
    CountBlocks(buf, full / 64, 64, live, st);
    if (st.found) break;
    // Lines counted so far are live lines: there are at least `enough`.
    if (live && st.count >= enough) break;
    std::memmove(buf, buf + full, have - full);
    offset += full;
    have -= full;
  }
  total_ = total;
  if (live) Finish();
  return static_cast<std::size_t>(st.count < enough ? st.count : enough);
}

void LineStream::Restart(std::uint64_t fileOffset) {
  if (::lseek(fd_, static_cast<off_t>(fileOffset), SEEK_SET) < 0) throw FileOpenError(name_);
  // A line start is a character boundary right after a break, or the LF of
  // a CR LF already passed over.
  start_ = scan_ = end_ = next_ = count_ = 0;
  second_ = crCarry_ = 0;
  fileBase_ = fileOffset;
  eof_ = lastGiven_ = prevCr_ = headHeld_ = false;
  firstPass_ = false;
}

std::string LineStream::Line(std::size_t i) {
  // The last checkpoint before line i starts: line i then starts after it,
  // or is the first line of the file.
  const Checkpoint* from = nullptr;
  for (const Checkpoint& c : checkpoints_) {
    if (c.offset != 0 && c.lines + 1 > i) break;
    from = &c;
  }
  if (from == nullptr) return {};
  Restart(from->offset);
  second_ = from->second;
  crCarry_ = from->crCarry;
  prevCr_ = from->crCarry != 0;  // the LF of a CR LF may come first
  // The first piece is line `lines`, whole at the start of the file and
  // the tail of it elsewhere.
  std::size_t at = static_cast<std::size_t>(from->lines);
  std::string line;
  Each([&](std::string_view l) {
    if (at++ < i) return true;
    line.assign(l);
    return false;
  });
  return line;
}

}  // namespace mirufe
