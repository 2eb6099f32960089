#pragma once
// 64-byte block scanning shared by the line-file readers: bit i of a mask
// stands for byte i of the block.
#include <cstddef>
#include <cstdint>

#include "encoding/shiftjis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MIRUFE_HAVE_AVX2_PATH 1
#endif

namespace mirufe::blocks {

// The widest scanning path the readers may take on this processor. Tests
// lower it to run the narrower paths too, on a machine that has the wider.
enum class Path { kPlain, kAvx2, kAvx512 };
inline Path gWidestPath = Path::kAvx512;

struct Masks {
  std::uint64_t lead = 0, cr = 0, lf = 0;
};

inline Masks Masks64(const char* p) {
  Masks b;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  // With the top bit flipped, the lead ranges 0x81-0x9F and 0xE0-0xFC become
  // the signed ranges 1-31 and 96-124.
  const __m128i lo1 = _mm_set1_epi8(0), hi1 = _mm_set1_epi8(32);
  const __m128i lo2 = _mm_set1_epi8(95), hi2 = _mm_set1_epi8(125);
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i s = _mm_xor_si128(v, flip);
    const __m128i lead =
        _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(s, lo1), _mm_cmpgt_epi8(hi1, s)),
                     _mm_and_si128(_mm_cmpgt_epi8(s, lo2), _mm_cmpgt_epi8(hi2, s)));
    const int shift = 16 * k;
    b.lead |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lead))) << shift;
    b.cr |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))) << shift;
    b.lf |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << shift;
  }
#else
  for (int i = 0; i < 64; ++i) {
    b.lead |= static_cast<std::uint64_t>(IsLeadByte(static_cast<unsigned char>(p[i]))) << i;
    b.cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
    b.lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
  }
#endif
  return b;
}

#if defined(MIRUFE_HAVE_AVX2_PATH)
// The same with 32-byte registers, for processors that have them.
__attribute__((target("avx2"))) inline Masks Masks64Avx2(const char* p) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i lo1 = _mm256_set1_epi8(0), hi1 = _mm256_set1_epi8(32);
  const __m256i lo2 = _mm256_set1_epi8(95), hi2 = _mm256_set1_epi8(125);
  Masks b;
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    const __m256i s = _mm256_xor_si256(v, flip);
    const __m256i lead =
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi8(s, lo1), _mm256_cmpgt_epi8(hi1, s)),
                        _mm256_and_si256(_mm256_cmpgt_epi8(s, lo2), _mm256_cmpgt_epi8(hi2, s)));
    const int shift = 32 * k;
    b.lead |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(lead))) << shift;
    b.cr |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr)))) << shift;
    b.lf |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)))) << shift;
  }
  return b;
}

// The same with 64-byte registers: each compare gives a block's mask at once.
__attribute__((target("avx512f,avx512bw"))) inline Masks Masks64Avx512(const char* p) {
  const __m512i v = _mm512_loadu_si512(p);
  // Unsigned: byte - 0x81 below 0x1F is 0x81-0x9F, byte - 0xE0 below 0x1D is 0xE0-0xFC.
  const __mmask64 lead1 =
      _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(0x81))), _mm512_set1_epi8(0x1F));
  const __mmask64 lead2 =
      _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(0xE0))), _mm512_set1_epi8(0x1D));
  Masks b;
  b.lead = static_cast<std::uint64_t>(lead1) | static_cast<std::uint64_t>(lead2);
  b.cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
  b.lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
  return b;
}

// Whether this processor runs the 64-byte path, which also lists a block's
// breaks with one compress.
inline bool HaveAvx512() {
  static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt") &&
                           __builtin_cpu_supports("bmi");
  return have && gWidestPath >= Path::kAvx512;
}

// Whether this processor runs the 32-byte path (and the bit-counting
// instructions that go with it).
inline bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                           __builtin_cpu_supports("bmi");
  return have && gWidestPath >= Path::kAvx2;
}

// GCC 12 takes the deliberately undefined register inside its own
// widening intrinsic for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A block's breaks (`ends`) listed into out as offsets from `base`, with one
// compress and no branch per break: their offsets as bytes, widened sixteen
// at a time. Writes sixteen entries past the list's end whatever the count;
// returns the list's end.
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi2,popcnt,bmi"))) inline std::uint32_t* ListBreaks512(
    std::uint64_t ends, std::size_t base, std::uint32_t* out) {
  alignas(64) static constexpr unsigned char kIota[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  const int count = __builtin_popcountll(ends);
  const __m512i offsets = _mm512_maskz_compress_epi8(ends, _mm512_load_si512(kIota));
  _mm512_storeu_si512(out, _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(offsets)),
                                            _mm512_set1_epi32(static_cast<int>(base))));
  if (count > 16) [[unlikely]] {
    // Many short lines: the rest one by one.
    std::uint64_t rest = ends;
    for (int k = 0; k < 16; ++k) rest &= rest - 1;
    for (int k = 16; rest != 0; ++k) {
      out[k] = static_cast<std::uint32_t>(base + static_cast<std::size_t>(__builtin_ctzll(rest)));
      rest &= rest - 1;
    }
  }
  return out + count;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The second bytes of two-byte characters in a block, read from the left:
// a byte is one when an odd run of lead-range bytes ends right before it.
// The runs are found with the carry trick JSON parsers use for runs of
// backslashes; `carry` is 1 when the block's first byte is a second byte,
// and is updated for the next block.
inline std::uint64_t SecondBytes(std::uint64_t lead, std::uint64_t& carry) {
  constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAAull;
  const std::uint64_t potential = lead & ~carry;
  const std::uint64_t code = (((potential << 1) | kOdd) - potential) ^ kOdd;
  const std::uint64_t second = code ^ (lead | carry);
  carry = (code & lead) >> 63;
  return second;
}

// Set bits of x, written out: the build targets any x86-64, where the
// popcount instruction may be missing and the compiler's fallback is a call.
inline int Popcount64(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

}  // namespace mirufe::blocks
