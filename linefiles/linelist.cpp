#include "linefiles/linelist.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "linefiles/crlf.h"
#include "linefiles/durable.h"
#include "linefiles/fd.h"
#include "linefiles/open.h"

namespace mirufe {
namespace {

std::atomic<long> gInstances{0};

// Reads the whole file into raw. False on a read error. Throws the capacity
// error past kCapacity (the file may grow while it is read).
bool ReadAll(int fd, std::size_t sizeHint, std::string& raw) {
  // One byte more than the size, so a file that grew is noticed; room for
  // the lines a handler appends, so adding them never copies the whole
  // text; and room for making the breaks of a file with lines of eight
  // bytes or more CR LF in place. Memory not written is never used.
  constexpr std::size_t kAppendRoom = 64 * 1024;
  raw.reserve(sizeHint + 1 + kAppendRoom + sizeHint / 8);
  AdviseHugePages(raw);
  std::size_t have = 0;
  for (;;) {
    if (have == raw.size()) {
      const std::size_t grow = have < sizeHint + 1 ? sizeHint + 1 - have : std::max<std::size_t>(have / 2, 1 << 16);
      if (have + grow > LineList::kCapacity + 1) {
        if (have > LineList::kCapacity) throw CapacityError();
        raw.resize(LineList::kCapacity + 1);
      } else {
        raw.resize(have + grow);
      }
    }
    const ssize_t got = ::read(fd, raw.data() + have, raw.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have > LineList::kCapacity) throw CapacityError();
  raw.resize(have);
  return true;
}

}  // namespace

LineList::LineList() { ++gInstances; }
LineList::~LineList() { --gInstances; }
LineList::LineList(LineList&& o) noexcept : text_(std::move(o.text_)), extra_(o.extra_) {
  ++gInstances;
  o.text_.clear();
  o.extra_ = 0;
  o.ForgetCursor();
}
LineList& LineList::operator=(LineList&& o) noexcept {
  if (this != &o) {
    text_ = std::move(o.text_);
    extra_ = o.extra_;
    o.text_.clear();
    o.extra_ = 0;
    o.ForgetCursor();
    ForgetCursor();
  }
  return *this;
}
long LineList::InstanceCount() { return gInstances.load(); }

void LineList::ForgetCursor() const {
  scanBase_ = 0;
  scanValidFrom_ = kUnknown;
  lfBits_ = 0;
  curLine_ = 0;
  curStart_ = 0;
  curEnd_ = kUnknown;
  lineTotal_ = kUnknown;
  marks_.assign(1, 0);
  normal_.clear();
}

const std::string& LineList::Normal() const {
  if (normal_.empty()) normal_ = Normalised(text_, MissingBreakBytes(text_));
  return normal_;
}

LineList LineList::FromBytes(std::string_view bytes) {
  LineList list;
  if (IsCrLfText(bytes)) {
    if (bytes.size() > kCapacity) throw CapacityError();
    list.text_ = std::string(bytes);
    return list;
  }
  const std::size_t extra = MissingBreakBytes(bytes);
  if (bytes.size() + extra > kCapacity) throw CapacityError();
  list.text_ = Normalised(bytes, extra);
  return list;
}

LineList LineList::Load(const std::string& fileName) {
  std::size_t size = 0;
  const Fd fd(OpenLineFile(fileName, size));

  LineList list;
  try {
    if (!ReadAll(fd.get(), size, list.text_)) {
      throw FileOpenError(fileName);
    }
    // A text already in CR LF, the form every save writes, is kept as read.
    const std::size_t extra = IsCrLfText(list.text_) ? 0 : MissingBreakBytes(list.text_);
    if (extra != 0) {
      if (list.text_.size() + extra > kCapacity) throw CapacityError();
      if (list.text_.size() + extra <= list.text_.capacity()) {
        NormaliseInPlace(list.text_, extra);
      } else {
        std::string normal = Normalised(list.text_, extra);
        list.text_ = std::move(normal);
      }
    }
  } catch (const std::bad_alloc&) {
    // Too large for this machine's memory: the same refusal as the bound.
    throw CapacityError();
  }
  return list;
}

namespace {

// Bit i of a mask stands for byte i of a 64-byte block.
inline std::uint64_t LfMask64(const char* p) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))))
         << (16 * k);
  }
  return m;
#else
  std::uint64_t m = 0;
  for (int i = 0; i < 64; ++i) m |= static_cast<std::uint64_t>(p[i] == '\n') << i;
  return m;
#endif
}

// The LF scanner under a list's cursor: the LFs of the 64 bytes from base,
// those before validFrom already taken off.
struct LfScan {
  std::size_t base;
  std::size_t validFrom;
  std::uint64_t bits;
};

inline std::uint64_t LfMaskAt(const char* text, std::size_t size, std::size_t at) {
  if (size - at >= 64) return LfMask64(text + at);
  std::uint64_t m = 0;
  for (std::size_t i = at; i < size; ++i) m |= static_cast<std::uint64_t>(text[i] == '\n') << (i - at);
  return m;
}

// Start of the break that ends the line starting at `from`, or the size.
// The text's breaks are all CR LF, and there a CR before an LF is always a
// break: a CR that is a second byte cannot be followed by an LF, which would
// then have been a lone LF. An LF without a CR before it is a second byte.
inline std::size_t FindBreak(LfScan& s, const char* text, std::size_t size, std::size_t from) {
  if (from >= s.validFrom && from >= s.base && from < s.base + 64) {
    s.bits &= ~std::uint64_t{0} << (from - s.base);
  } else {
    s.base = s.validFrom = from;
    s.bits = LfMaskAt(text, size, from);
  }
  for (;;) {
    while (s.bits == 0) {
      s.base += 64;
      if (s.base >= size) {
        s.base = s.validFrom = size;
        return size;
      }
      s.bits = LfMaskAt(text, size, s.base);
    }
    const std::size_t q = s.base + static_cast<std::size_t>(__builtin_ctzll(s.bits));
    s.bits &= s.bits - 1;
    s.validFrom = q + 1;
    if (q > from && text[q - 1] == '\r') return q - 1;
  }
}

}  // namespace

// Puts the cursor on line i with its end known; false when i is past the
// last line (the cursor then rests on the last line).
bool LineList::Seek(std::size_t i) const {
  if (i >= lineTotal_) return false;
  if (i < curLine_) {
    const std::size_t m = std::min(i / kMarkStep, marks_.size() - 1);
    curLine_ = m * kMarkStep;
    curStart_ = marks_[m];
    curEnd_ = kUnknown;
  }
  // Worked on in locals, which the compiler keeps in registers.
  LfScan scan{scanBase_, scanValidFrom_, lfBits_};
  const std::string& reading = Reading();
  const char* const text = reading.data();
  const std::size_t size = reading.size();
  std::size_t line = curLine_, start = curStart_, end = curEnd_;
  bool found = true;
  for (;;) {
    if (end == kUnknown) end = FindBreak(scan, text, size, start);
    if (line == i) break;
    if (end == size) {
      lineTotal_ = line + 1;
      found = false;
      break;
    }
    ++line;
    start = end + 2;
    end = kUnknown;
    if ((line & (kMarkStep - 1)) == 0 && line / kMarkStep == marks_.size()) marks_.push_back(start);
  }
  curLine_ = line;
  curStart_ = start;
  curEnd_ = end;
  scanBase_ = scan.base;
  scanValidFrom_ = scan.validFrom;
  lfBits_ = scan.bits;
  return found;
}

std::string_view LineList::ReadLine(std::size_t i) const {
  if (!Seek(i)) return {};
  return {Reading().data() + curStart_, std::min(curEnd_ - curStart_, kMaxLineRead)};
}

std::size_t LineList::LiveCount() const {
  std::size_t n = 0;
  while (!ReadLine(n).empty()) ++n;
  return n;
}

std::size_t LineList::LineCount() const {
  // Walk to the last line; the piece after a final break is an empty last
  // line and is not counted (the empty text is one such line).
  if (lineTotal_ == kUnknown) Seek(kUnknown - 1);
  Seek(lineTotal_ - 1);
  return curStart_ == Reading().size() ? lineTotal_ - 1 : lineTotal_;
}

void LineList::Append(std::string_view s) {
  // Which side of s the break goes is decided by the last two bytes alone.
  // A lead byte then left alone before the break's CR takes it as its second
  // byte, and the LF after it becomes a break of its own when the text is
  // read: the one byte a read of the saved file adds.
  const bool breakFirst = !text_.empty() && !EndsInCrLf(text_);
  const bool loneLf = breakFirst ? EndsInLoneLead(text_) : EndsInLoneLead(s);
  const std::size_t size = text_.size() + s.size() + 2;
  if (size + extra_ + (loneLf ? 1 : 0) > kCapacity) throw CapacityError();
  text_.reserve(size);
  if (breakFirst) {
    text_ += "\r\n";
    text_.append(s);
  } else {
    text_.append(s);
    text_ += "\r\n";
  }
  if (loneLf) ++extra_;
  ForgetCursor();
}

void LineList::Save(const std::string& fileName) const { ReplaceFile(fileName, text_); }

}  // namespace mirufe
