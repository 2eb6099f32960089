#include "linefiles/wholelines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "encoding/charset.h"
#include "encoding/shiftjis.h"
#include "linefiles/blocks.h"
#include "linefiles/linelist.h"
#include "linefiles/open.h"

namespace mirufe {
namespace {

constexpr std::size_t kBatch = 64;         // blocks scanned at a time
constexpr std::size_t kSlack = 128;        // room after the bytes for a padded last block
constexpr std::size_t kMaxPendingBad = std::size_t{1} << 20;  // bad characters kept beyond the lines passed

struct Carries {
  std::uint64_t second, crCarry;
};

// The bytes of a block past 0x7F.
inline std::uint64_t HighBytes(const char* p) {
#if defined(__SSE2__)
  std::uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    m |= static_cast<std::uint64_t>(static_cast<unsigned>(
             _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)))))
         << (16 * k);
  }
  return m;
#else
  std::uint64_t m = 0;
  for (int i = 0; i < 64; ++i) m |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]) >> 7) << i;
  return m;
#endif
}

// Where characters start with a byte that cannot start one, or with a lead
// byte whose pair is no character: plainly, a byte at a time. `sb`: the
// block's second bytes. Reads the byte after the block.
std::uint64_t BadPlain(const char* p, std::uint64_t lead, std::uint64_t sb) {
  std::uint64_t bad = 0;
  for (int i = 0; i < 64; ++i) {
    if ((sb >> i) & 1) continue;
    const auto c = static_cast<unsigned char>(p[i]);
    const bool ok = ((lead >> i) & 1) != 0 ? Cp932Chars::IsPair(c, static_cast<unsigned char>(p[i + 1]))
                                           : c < 0x80 || (c >= 0xA1 && c <= 0xDF);
    if (!ok) bad |= std::uint64_t{1} << i;
  }
  return bad;
}

#if defined(MIRUFE_HAVE_AVX2_PATH)
__attribute__((target("avx2"))) inline __m256i InRange(__m256i x, unsigned char lo, unsigned char hi) {
  // Unsigned: x - lo is at most hi - lo.
  const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8(static_cast<char>(lo)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(static_cast<char>(hi - lo))), d);
}

__attribute__((target("avx2"))) inline std::uint64_t Bits(__m256i lo, __m256i hi) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(lo))) |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(hi))) << 32;
}

// The same 32 bytes at a time. Rows 0x89-0x97, 0x99-0x9F, 0xE0-0xE9, 0xED
// and 0xF0-0xFB take every second byte from 0x40 to 0xFC but 0x7F; the kana
// rows 0x82 and 0x83, most of a Japanese text, are checked here too; the
// characters of the other rows one at a time.
__attribute__((target("avx2,popcnt,bmi"))) std::uint64_t BadAvx2(const char* p, std::uint64_t lead,
                                                                   std::uint64_t sb) {
  __m256i trailOk[2], row82[2], row83[2], ok82[2], ok83[2], rare[2], single[2];
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k + 1));
    const __m256i t40 = InRange(t, 0x40, 0x7E);
    trailOk[k] = _mm256_or_si256(t40, InRange(t, 0x80, 0xFC));
    row82[k] = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0x82)));
    row83[k] = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0x83)));
    ok82[k] = _mm256_or_si256(_mm256_or_si256(InRange(t, 0x4F, 0x58), InRange(t, 0x60, 0x79)),
                              _mm256_or_si256(InRange(t, 0x81, 0x9A), InRange(t, 0x9F, 0xF1)));
    ok83[k] = _mm256_or_si256(_mm256_or_si256(t40, InRange(t, 0x80, 0x96)),
                              _mm256_or_si256(InRange(t, 0x9F, 0xB6), InRange(t, 0xBF, 0xD6)));
    rare[k] = _mm256_or_si256(
        _mm256_or_si256(InRange(v, 0x81, 0x81), InRange(v, 0x84, 0x88)),
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0x98))),
                                        InRange(v, 0xEA, 0xEC)),
                        _mm256_or_si256(InRange(v, 0xEE, 0xEF), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xFC))))));
    single[k] = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0x80))),
                                                _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xA0)))),
                                InRange(v, 0xFD, 0xFF));
  }
  const std::uint64_t starts = lead & ~sb;
  const std::uint64_t trail = Bits(trailOk[0], trailOk[1]);
  const std::uint64_t k82 = Bits(row82[0], row82[1]), k83 = Bits(row83[0], row83[1]);
  std::uint64_t bad = (starts & ~trail) | (~sb & Bits(single[0], single[1])) |
                      (starts & ((k82 & ~Bits(ok82[0], ok82[1])) | (k83 & ~Bits(ok83[0], ok83[1]))));
  // The other rows with gaps, one character at a time.
  for (std::uint64_t r = starts & trail & Bits(rare[0], rare[1]); r != 0; r &= r - 1) {
    const int i = __builtin_ctzll(r);
    if (!Cp932Chars::IsPair(static_cast<unsigned char>(p[i]), static_cast<unsigned char>(p[i + 1]))) {
      bad |= std::uint64_t{1} << i;
    }
  }
  return bad;
}

// The same 64 bytes at a time, each test a mask of the block at once.
__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t In512(__m512i x, unsigned char lo,
                                                                       unsigned char hi) {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8(static_cast<char>(lo))),
                                _mm512_set1_epi8(static_cast<char>(hi - lo)));
}

__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t Is512(__m512i x, unsigned char c) {
  return _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(static_cast<char>(c)));
}

__attribute__((target("avx512f,avx512bw,popcnt,bmi"))) std::uint64_t BadAvx512(const char* p, std::uint64_t lead,
                                                                               std::uint64_t sb) {
  const __m512i v = _mm512_loadu_si512(p);
  const __m512i t = _mm512_loadu_si512(p + 1);
  const std::uint64_t t40 = In512(t, 0x40, 0x7E);
  const std::uint64_t trail = t40 | In512(t, 0x80, 0xFC);
  const std::uint64_t ok82 = In512(t, 0x4F, 0x58) | In512(t, 0x60, 0x79) | In512(t, 0x81, 0x9A) | In512(t, 0x9F, 0xF1);
  const std::uint64_t ok83 = t40 | In512(t, 0x80, 0x96) | In512(t, 0x9F, 0xB6) | In512(t, 0xBF, 0xD6);
  const std::uint64_t rare = Is512(v, 0x81) | In512(v, 0x84, 0x88) | Is512(v, 0x98) | In512(v, 0xEA, 0xEC) |
                             In512(v, 0xEE, 0xEF) | Is512(v, 0xFC);
  const std::uint64_t single = Is512(v, 0x80) | Is512(v, 0xA0) | In512(v, 0xFD, 0xFF);
  const std::uint64_t starts = lead & ~sb;
  std::uint64_t bad = (starts & ~trail) | (~sb & single) |
                      (starts & ((Is512(v, 0x82) & ~ok82) | (Is512(v, 0x83) & ~ok83)));
  for (std::uint64_t r = starts & trail & rare; r != 0; r &= r - 1) {
    const int i = __builtin_ctzll(r);
    if (!Cp932Chars::IsPair(static_cast<unsigned char>(p[i]), static_cast<unsigned char>(p[i + 1]))) {
      bad |= std::uint64_t{1} << i;
    }
  }
  return bad;
}

__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t HighBytes512(const char* p) {
  return _mm512_movepi8_mask(_mm512_loadu_si512(p));
}

#endif

// The scanning paths, widest last.
enum Width { kPlainWidth, kAvx2Width, kAvx512Width };

// One block's breaks as a scan by character finds them, from its masks and
// the carries from the block before (updated for the next): its lead bytes,
// the second bytes of its characters, its CR and LF bytes that are no second
// byte, and where each break starts (a CR, or an LF that does not complete a
// CR LF).
struct BlockBreaks {
  std::uint64_t lead, second, cr, lf, ends;
};

template <Width kWidth>
[[gnu::always_inline]] inline BlockBreaks BreaksWith(const char* p, std::uint64_t& second, std::uint64_t& crCarry) {
  blocks::Masks m;
#if defined(MIRUFE_HAVE_AVX2_PATH)
  if constexpr (kWidth == kAvx512Width) {
    m = blocks::Masks64Avx512(p);
  } else if constexpr (kWidth == kAvx2Width) {
    m = blocks::Masks64Avx2(p);
  } else {
    m = blocks::Masks64(p);
  }
#else
  m = blocks::Masks64(p);
#endif
  const std::uint64_t sb = blocks::SecondBytes(m.lead, second);
  const std::uint64_t cr = m.cr & ~sb;
  const std::uint64_t lf = m.lf & ~sb;
  const std::uint64_t ends = cr | (lf & ~((cr << 1) | crCarry));
  crCarry = cr >> 63;
  return {m.lead, sb, cr, lf, ends};
}

// The breaks of n whole blocks from p (offsets from `at`), listed into out;
// with `bad`, the characters that are not CP932 appended to it as offsets
// from `badBase`. Reads the byte after the last block.
template <Width kWidth>
[[gnu::always_inline]] inline std::uint32_t* ScanWith(const char* p, std::size_t n, std::size_t at, Carries& c,
                                                     std::uint32_t* out, std::vector<std::uint64_t>* bad,
                                                     std::uint64_t badBase) {
  std::uint64_t second = c.second, crCarry = c.crCarry;
  // The blocks' bad characters are listed after the loop: a call inside it
  // (a vector growing) would cost the wide paths their constants, which
  // every call clobbers, on every block.
  std::uint64_t foundIn[kBatch];
  std::size_t foundCount = 0;
  for (std::size_t b = 0; b < n; ++b, p += 64) {
    const BlockBreaks k = BreaksWith<kWidth>(p, second, crCarry);
    std::uint64_t ends = k.ends;
    const std::uint64_t sb = k.second;
    const std::size_t base = at + 64 * b;
#if defined(MIRUFE_HAVE_AVX2_PATH)
    if constexpr (kWidth == kAvx512Width) {
      out = blocks::ListBreaks512(ends, base, out);
    } else {
      for (; ends != 0; ends &= ends - 1) *out++ = static_cast<std::uint32_t>(base + __builtin_ctzll(ends));
    }
#else
    for (; ends != 0; ends &= ends - 1) *out++ = static_cast<std::uint32_t>(base + __builtin_ctzll(ends));
#endif
    if (bad == nullptr) continue;
    // Only a block with a byte past 0x7F can hold one.
    std::uint64_t found = 0;
#if defined(MIRUFE_HAVE_AVX2_PATH)
    if constexpr (kWidth == kAvx512Width) {
      if (HighBytes512(p) != 0) found = BadAvx512(p, k.lead, sb);
    } else if constexpr (kWidth == kAvx2Width) {
      if (HighBytes(p) != 0) found = BadAvx2(p, k.lead, sb);
    } else {
      if (HighBytes(p) != 0) found = BadPlain(p, k.lead, sb);
    }
#else
    if (HighBytes(p) != 0) found = BadPlain(p, k.lead, sb);
#endif
    foundIn[b] = found;
    foundCount = b + 1;
  }
  for (std::size_t b = 0; b < foundCount; ++b) {
    for (std::uint64_t found = foundIn[b]; found != 0; found &= found - 1) {
      bad->push_back(badBase + 64 * b + static_cast<std::uint64_t>(__builtin_ctzll(found)));
    }
  }
  c = {second, crCarry};
  return out;
}

std::uint32_t* ScanPlain(const char* p, std::size_t n, std::size_t at, Carries& c, std::uint32_t* out,
                         std::vector<std::uint64_t>* bad, std::uint64_t badBase) {
  return ScanWith<kPlainWidth>(p, n, at, c, out, bad, badBase);
}

#if defined(MIRUFE_HAVE_AVX2_PATH)
__attribute__((target("avx2,popcnt,bmi"))) std::uint32_t* ScanAvx2(const char* p, std::size_t n, std::size_t at,
                                                                     Carries& c, std::uint32_t* out,
                                                                     std::vector<std::uint64_t>* bad,
                                                                     std::uint64_t badBase) {
  return ScanWith<kAvx2Width>(p, n, at, c, out, bad, badBase);
}
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi2,popcnt,bmi"))) std::uint32_t* ScanAvx512(
    const char* p, std::size_t n, std::size_t at, Carries& c, std::uint32_t* out, std::vector<std::uint64_t>* bad,
    std::uint64_t badBase) {
  return ScanWith<kAvx512Width>(p, n, at, c, out, bad, badBase);
}
#endif

// What Count carries from block to block: the scan's carries, the last
// byte's being a break byte, and the lines so far.
struct CountState {
  std::uint64_t second = 0, crCarry = 0, brkCarry = 1;  // the file's start is a line start
  std::uint64_t lastBrk = 0;  // the break bytes of the last block
  std::size_t lines = 0;
  std::size_t firstEmpty[2] = {WholeLineStream::kNoLine, WholeLineStream::kNoLine};
};

// Counts the breaks of n whole blocks from p, and notes the first empty
// line of each parity: a break right after a break byte (or at the start)
// ends an empty line. Reads the byte after the last block.
template <Width kWidth>
[[gnu::always_inline]] inline void CountWith(const char* p, std::size_t n, CountState& st) {
  for (std::size_t b = 0; b < n; ++b, p += 64) {
    const BlockBreaks k = BreaksWith<kWidth>(p, st.second, st.crCarry);
    const std::uint64_t ends = k.ends;
    const std::uint64_t brk = k.cr | k.lf;
    std::uint64_t empty = ends & ((brk << 1) | st.brkCarry);
    st.brkCarry = brk >> 63;
    st.lastBrk = brk;
    // Few files have more than one or two empty lines: once both are
    // found, only the count goes on.
    constexpr std::size_t kNo = WholeLineStream::kNoLine;
    if (empty != 0 && (st.firstEmpty[0] == kNo || st.firstEmpty[1] == kNo)) {
      for (; empty != 0; empty &= empty - 1) {
        const std::uint64_t below = (empty & -empty) - 1;
        const std::size_t i = st.lines + static_cast<std::size_t>(blocks::Popcount64(ends & below));
        if (st.firstEmpty[i % 2] == kNo) st.firstEmpty[i % 2] = i;
      }
    }
    if constexpr (kWidth == kPlainWidth) {
      st.lines += static_cast<std::size_t>(blocks::Popcount64(ends));
    } else {
      st.lines += static_cast<std::size_t>(__builtin_popcountll(ends));
    }
  }
}

void CountPlain(const char* p, std::size_t n, CountState& st) { CountWith<kPlainWidth>(p, n, st); }
#if defined(MIRUFE_HAVE_AVX2_PATH)
__attribute__((target("avx2,popcnt,bmi"))) void CountAvx2(const char* p, std::size_t n, CountState& st) {
  CountWith<kAvx2Width>(p, n, st);
}
__attribute__((target("avx2,avx512f,avx512bw,popcnt,bmi"))) void CountAvx512(const char* p, std::size_t n,
                                                                             CountState& st) {
  CountWith<kAvx512Width>(p, n, st);
}
#endif

void CountBlocks(const char* p, std::size_t n, CountState& st) {
#if defined(MIRUFE_HAVE_AVX2_PATH)
  if (blocks::HaveAvx512()) return CountAvx512(p, n, st);
  if (blocks::HaveAvx2()) return CountAvx2(p, n, st);
#endif
  CountPlain(p, n, st);
}

}  // namespace

WholeLineStream::WholeLineStream(const std::string& fileName, std::size_t chunk) : name_(fileName), chunk_(chunk) {
  cap_ = chunk_ + 64;
  buf_.reset(new char[cap_ + kSlack]);
  base_ = buf_.get();
  pos_.reset(new std::uint32_t[kBatch * 64 + 16]);  // room for a compress's overrun
  std::size_t size = 0;
  fd_ = OpenLineFile(fileName, size);
  size_ = size;
}

WholeLineStream::WholeLineStream(const std::string& fileName, std::uint64_t from, std::uint64_t to,
                                 std::size_t chunk)
    : WholeLineStream(fileName, chunk) {
  if (from != 0 && ::lseek(fd_, static_cast<off_t>(from), SEEK_SET) < 0) throw FileOpenError(name_);
  fileBase_ = from;
  total_ = from;
  left_ = to == kToEnd ? kToEnd : to - from;
}

WholeLineStream::WholeLineStream(InMemory, std::string_view bytes, std::size_t to, std::uint64_t at)
    : base_(bytes.data()),
      end_(std::min(to, bytes.size())),
      size_(bytes.size()),
      memory_(bytes.size()),
      memoryAt_(at),
      eof_(true) {
  pos_.reset(new std::uint32_t[kBatch * 64 + 16]);  // room for a compress's overrun
}

WholeLineStream::~WholeLineStream() {
  if (fd_ >= 0) ::close(fd_);
}

void WholeLineStream::Refill() {
  // Keep the line being read and what is not scanned yet (the LF of a CR
  // LF whose CR ended the last block scanned lies before the line's start);
  // grow the buffer when that fills it.
  const std::size_t keep = std::min(start_, scan_);
  if (keep != 0) {
    std::memmove(buf_.get(), buf_.get() + keep, end_ - keep);
    fileBase_ += keep;
    start_ -= keep;
    scan_ -= keep;
    end_ -= keep;
  }
  if (cap_ - end_ < chunk_) {
    const std::size_t cap = std::max(cap_ * 2, end_ + chunk_);
    std::unique_ptr<char[]> bigger(new char[cap + kSlack]);
    std::memcpy(bigger.get(), buf_.get(), end_);
    buf_ = std::move(bigger);
    base_ = buf_.get();
    cap_ = cap;
  }
  for (;;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, left_));
    const ssize_t got = want == 0 ? 0 : ::read(fd_, buf_.get() + end_, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileOpenError(name_);
    if (got == 0) {
      eof_ = true;
      return;
    }
    end_ += static_cast<std::size_t>(got);
    if (left_ != kToEnd) left_ -= static_cast<std::uint64_t>(got);
    total_ += static_cast<std::uint64_t>(got);
    // The file may grow while it is read.
    if (total_ > LineList::kCapacity) throw CapacityError();
    return;
  }
}

void WholeLineStream::Scan(const char* blocks, std::size_t n, std::size_t at) {
  Carries c{second_, crCarry_};
  std::vector<std::uint64_t>* bad = findBad_ && bad_.size() - badNext_ < kMaxPendingBad ? &bad_ : nullptr;
  std::uint32_t* out;
#if defined(MIRUFE_HAVE_AVX2_PATH)
  if (blocks::HaveAvx512()) {
    out = ScanAvx512(blocks, n, at, c, pos_.get() + count_, bad, fileBase_ + at);
  } else if (blocks::HaveAvx2()) {
    out = ScanAvx2(blocks, n, at, c, pos_.get() + count_, bad, fileBase_ + at);
  } else {
    out = ScanPlain(blocks, n, at, c, pos_.get() + count_, bad, fileBase_ + at);
  }
#else
  out = ScanPlain(blocks, n, at, c, pos_.get() + count_, bad, fileBase_ + at);
#endif
  count_ = static_cast<std::size_t>(out - pos_.get());
  second_ = c.second;
  crCarry_ = c.crCarry;
}

bool WholeLineStream::ListMore() {
  next_ = count_ = 0;
  for (;;) {
    if (end_ - scan_ > 64) {
      // Whole blocks with the byte after each read.
      const std::size_t n = std::min(kBatch, (end_ - scan_ - 1) / 64);
      Scan(base_ + scan_, n, scan_);
      scan_ += 64 * n;
      if (count_ != 0) return true;
    } else if (count_ != 0) {
      return true;
    } else if (!eof_) {
      Refill();
    } else if (scan_ < end_) {
      // The last bytes, padded with bytes that are neither breaks nor lead
      // bytes.
      char tail[64 + kSlack] = {};
      std::memcpy(tail, base_ + scan_, end_ - scan_);
      Scan(tail, 1, scan_);
      scan_ = end_;
      return count_ != 0;
    } else {
      return false;
    }
  }
}

bool WholeLineStream::Last(std::string_view& line, Break& after) {
  if (done_) return false;
  done_ = true;
  line = std::string_view(base_ + start_, end_ - start_);
  lineStart_ = start_;
  start_ = end_;
  after = Break::kEnd;
  return true;
}

std::size_t WholeLineStream::BadCharsIn(std::size_t& first) {
  const std::uint64_t from = fileBase_ + lineStart_;
  const std::uint64_t to = fileBase_ + start_;  // the line and its break
  // Entries before the line belong to lines passed without asking.
  while (badNext_ < bad_.size() && bad_[badNext_] < from) ++badNext_;
  std::size_t n = 0;
  while (badNext_ < bad_.size() && bad_[badNext_] < to) {
    if (n++ == 0) first = static_cast<std::size_t>(bad_[badNext_] - from);
    ++badNext_;
  }
  if (badNext_ == bad_.size()) {
    bad_.clear();
    badNext_ = 0;
  } else if (badNext_ > 4096 && badNext_ * 2 > bad_.size()) {
    bad_.erase(bad_.begin(), bad_.begin() + static_cast<std::ptrdiff_t>(badNext_));
    badNext_ = 0;
  }
  return n;
}

WholeLineStream::Census WholeLineStream::Count() {
  CountState st;
  for (;;) {
    if (end_ - scan_ > 64) {
      const std::size_t n = (end_ - scan_ - 1) / 64;
      CountBlocks(base_ + scan_, n, st);
      scan_ += 64 * n;
      start_ = scan_;  // nothing before the scan is kept
    } else if (!eof_) {
      Refill();
    } else {
      if (scan_ < end_) {
        // The last bytes, padded; a piece after the last break is a line.
        const std::size_t k = end_ - scan_;
        char last[64 + kSlack] = {};
        std::memcpy(last, base_ + scan_, k);
        CountBlocks(last, 1, st);
        if (((st.lastBrk >> (k - 1)) & 1) == 0) ++st.lines;
        scan_ = end_;
      }
      break;
    }
  }
  done_ = true;
  return {st.lines, {st.firstEmpty[0], st.firstEmpty[1]}};
}

void WholeLineStream::ReadOnTo(std::uint64_t to) {
  done_ = false;
  if (fd_ < 0) {
    end_ = to == kToEnd ? memory_ : static_cast<std::size_t>(std::min<std::uint64_t>(to - memoryAt_, memory_));
    return;
  }
  const std::uint64_t at = fileBase_ + end_;  // the end of the range read so far
  left_ = to == kToEnd ? kToEnd : to - at;
  eof_ = false;
}

std::size_t WholeLineStream::LineStartNear(std::string_view bytes, std::size_t near) {
  for (std::size_t q = std::max<std::size_t>(near, 1); q < bytes.size(); ++q) {
    if (bytes[q] == '\n' && !IsLeadByte(static_cast<unsigned char>(bytes[q - 1]))) return q + 1;
  }
  return kNoLine;
}

}  // namespace mirufe
