#include "linefiles/linelist.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

#include "generated/texts.h"
#include "linefiles/blocks.h"
#include "linefiles/shiftjis.h"

namespace mirufe {
namespace {

std::atomic<long> gAlive{0};

std::string WithName(std::string_view pattern, const std::string& name) {
  std::string msg(pattern);
  const auto at = msg.find("%s");
  if (at != std::string::npos) msg.replace(at, 2, name);
  return msg;
}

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

// The next CR or LF byte in [p, end), or end.
const char* FindCrOrLf(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\r' || *p == '\n') return p;
  }
  return end;
}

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

bool IsCrLfText(std::string_view text) {
  CrLfCheck check;
  std::size_t i = 0;
  for (; i + 64 <= text.size(); i += 64) check.Block(text.data() + i);
  if (i < text.size()) check.Tail(text.data() + i, text.size() - i);
  return check.Ok();
}

// How many bytes making every break CR LF would add: one for each CR or LF
// that starts a character and is not half of a CR LF pair.
std::size_t MissingBreakBytes(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* known = begin;  // a character starts here
  std::size_t extra = 0;
  for (const char* p = begin;;) {
    const char* q = FindCrOrLf(p, end);
    if (q == end) break;
    p = q + 1;
    if (!AtBoundary(known, q)) continue;  // second byte of a character
    if (*q == '\r' && p < end && *p == '\n') {
      ++p;
    } else {
      ++extra;
    }
    known = p;
  }
  return extra;
}

// Large buffers are asked for in huge pages: reading a big dictionary then
// costs a few hundred page faults instead of tens of thousands.
void AdviseHugePages(std::string& buffer) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (buffer.capacity() < 2 * kHuge) return;
  const auto at = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t from = (at + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t to = (at + buffer.capacity()) & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)buffer;
#endif
}

// Writes [begin, end) to `w` with every break made CR LF, scanning by
// character (see MissingBreakBytes); returns the end of what it wrote. The
// output may overlap the input as long as it starts at least the missing
// bytes before it: each lone CR or LF then only closes that gap by one, so
// nothing is written past the break being read.
char* NormaliseInto(const char* const begin, const char* const end, char* w) {
  const char* known = begin;
  const char* copied = begin;
  for (const char* p = begin;;) {
    const char* q = FindCrOrLf(p, end);
    if (q == end) break;
    p = q + 1;
    if (!AtBoundary(known, q)) continue;
    // Read before writing: in place, the CR LF written may cover q.
    if (*q == '\r' && p < end && *p == '\n') ++p;
    const auto n = static_cast<std::size_t>(q - copied);
    std::memmove(w, copied, n);
    w += n;
    *w++ = '\r';
    *w++ = '\n';
    copied = known = p;
  }
  const auto n = static_cast<std::size_t>(end - copied);
  std::memmove(w, copied, n);
  return w + n;
}

// The text with every break made CR LF, `extra` bytes longer, in a new
// string.
std::string Normalised(std::string_view in, std::size_t extra) {
  std::string out;
  out.reserve(in.size() + extra);
  AdviseHugePages(out);
  out.resize(in.size() + extra);
  NormaliseInto(in.data(), in.data() + in.size(), out.data());
  return out;
}

// The same in the string's own memory, when its capacity has room for the
// extra bytes: the text is moved up by them and written back from the
// start, so a large file never needs a second copy of itself.
void NormaliseInPlace(std::string& text, std::size_t extra) {
  const std::size_t n = text.size();
  text.resize(n + extra);
  char* const base = text.data();
  std::memmove(base + extra, base, n);
  NormaliseInto(base + extra, base + extra + n, base);
}

// Whether the text's last byte is a lead byte still waiting for its second,
// reading by character from its start.
bool EndsInLoneLead(std::string_view text) {
  return !text.empty() && !AtBoundary(text.data(), text.data() + text.size());
}

// Whether the last two bytes are CR LF, whatever characters they belong to.
bool EndsInCrLf(std::string_view text) {
  return text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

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

FileError FileOpenError(const std::string& fileName) {
  return {FileError::Kind::Open, WithName(texts::kErrFileOpen, fileName)};
}
FileError CapacityError() { return {FileError::Kind::Capacity, std::string(texts::kErrCapacity)}; }
FileError FileCreateError(const std::string& fileName) {
  return {FileError::Kind::Create, WithName(texts::kErrFileCreate, fileName)};
}
FileError WriteError() { return {FileError::Kind::Write, std::string(texts::kErrWrite)}; }

LineList::LineList() { ++gAlive; }
LineList::~LineList() { --gAlive; }
LineList::LineList(LineList&& o) noexcept : text_(std::move(o.text_)), extra_(o.extra_) {
  ++gAlive;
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
long LineList::Alive() { return gAlive.load(); }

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

int OpenLineFile(const std::string& fileName, std::size_t& size) {
  // Non-blocking, so a named pipe in the file's place cannot hang the
  // window in open(); only a regular file is a line file.
  Fd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throw FileOpenError(fileName);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw FileOpenError(fileName);
  if (static_cast<unsigned long long>(st.st_size) > LineList::kCapacity) throw CapacityError();
  size = static_cast<std::size_t>(st.st_size);
  return fd.release();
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

namespace {

// Writes all of [p, p + n) to fd from offset `at` on; false on any failure
// (EFBIG, ENOSPC, ...). Each piece written is sent on its way to the disk at
// once, so the disk works while the rest is written and the final flush
// waits less.
bool WriteAll(int fd, const char* p, std::size_t n, off_t at) {
  constexpr std::size_t kPiece = std::size_t{8} << 20;
  while (n > 0) {
    const std::size_t piece = std::min(n, kPiece);
    const ssize_t put = ::pwrite(fd, p, piece, at);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
#if defined(SYNC_FILE_RANGE_WRITE)
    ::sync_file_range(fd, at, put, SYNC_FILE_RANGE_WRITE);  // a hint; the flush still decides
#endif
    at += put;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// The folder part of a path, "." when it has none.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates a new temporary file beside `path` (named path.XXXXXX), with
// `mode` under the creation mask; -1 when the folder refuses it.
int CreateBeside(const std::string& path, mode_t mode, std::string& tempName) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned salt = static_cast<unsigned>(::getpid()) * 2654435761u ^
                          (serial.fetch_add(1) * 40503u) ^
                          static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&tempName));
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06x", salt & 0xFFFFFFu);
    tempName = path + suffix;
    const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

// Gives the new file the old one's owner, group and mode. False when the
// process may not give it that owner or group.
bool TakeOwnerAndMode(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  // After the owner, which may clear some bits; the creation mask may have
  // taken others off.
  ::fchmod(fd, old.st_mode & 07777);
  return true;
}

// How many bytes from the start the file on fd has in common with text.
std::size_t CommonStart(int fd, std::size_t fileSize, std::string_view text) {
  constexpr std::size_t kChunk = 256 * 1024;
  const std::unique_ptr<char[]> buf(new (std::nothrow) char[kChunk]);
  if (!buf) return 0;
  const std::size_t limit = std::min(fileSize, text.size());
  std::size_t same = 0;
  while (same < limit) {
    const ssize_t got = ::pread(fd, buf.get(), std::min(kChunk, limit - same), static_cast<off_t>(same));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const auto n = static_cast<std::size_t>(got);
    if (std::memcmp(buf.get(), text.data() + same, n) != 0) {
      std::size_t k = 0;
      while (buf[k] == text[same + k]) ++k;
      return same + k;
    }
    same += n;
  }
  return same;
}

// Writes the text over the file itself, for a folder that takes no new
// file: only the bytes from the first one that differs, then the file is
// cut to the text's size and flushed to the disk. A save that fails part
// way leaves old and new bytes mixed, except after an append, the usual
// case: the old text is then the start of the new one, and the file is cut
// back to it.
void SaveInPlace(const std::string& path, const std::string& fileName, std::string_view text) {
  bool canRead = true;
  int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (raw < 0 && errno == EACCES) {
    canRead = false;  // a file she may only write is written whole
    raw = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  }
  const Fd fd(raw);
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw FileCreateError(fileName);
  const auto old = static_cast<std::size_t>(st.st_size);
  const std::size_t same = canRead ? CommonStart(fd.get(), old, text) : 0;
  const bool ok = WriteAll(fd.get(), text.data() + same, text.size() - same, static_cast<off_t>(same)) &&
                  ::ftruncate(fd.get(), static_cast<off_t>(text.size())) == 0 && ::fdatasync(fd.get()) == 0;
  if (!ok) {
    if (same == old && ::ftruncate(fd.get(), static_cast<off_t>(old)) == 0) ::fdatasync(fd.get());
    throw WriteError();
  }
}

}  // namespace

void LineList::Save(const std::string& fileName) const {
  // Writing through a symbolic link keeps the link and replaces its target.
  std::string path = fileName;
  struct stat lst {};
  if (::lstat(fileName.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(fileName.c_str(), resolved) != nullptr) path = resolved;
  }
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) throw FileCreateError(fileName);
    // A file its owner made read-only stays unwritten, as if opened for
    // writing in place.
    if (::access(path.c_str(), W_OK) != 0) throw FileCreateError(fileName);
  }

  // The new text goes into a new file beside the old one, which then takes
  // its place whole, so a crash leaves the old text or the new one. Where
  // the folder takes no new file, or the new file could not have the old
  // one's owner and group (someone else's file that she may write: putting
  // her own in its place would take it over, and a folder shared with the
  // sticky bit refuses that anyway), the file is written over in place.
  std::string tempName;
  const int fd = CreateBeside(path, exists ? st.st_mode & 07777 : 0666, tempName);
  if (fd < 0) {
    if (!exists) throw FileCreateError(fileName);
    SaveInPlace(path, fileName, text_);
    return;
  }
  if (exists && !TakeOwnerAndMode(fd, st)) {
    ::close(fd);
    ::unlink(tempName.c_str());
    SaveInPlace(path, fileName, text_);
    return;
  }
  const bool written = WriteAll(fd, text_.data(), text_.size(), 0) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(tempName.c_str());
    throw WriteError();
  }
  if (::rename(tempName.c_str(), path.c_str()) != 0) {
    // Written whole, but the old file may not be replaced.
    ::unlink(tempName.c_str());
    throw FileCreateError(fileName);
  }
  // The rename itself is made durable with the folder.
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

LineAppender::LineAppender(std::string fileName) : name_(std::move(fileName)) {
  if (!TryInPlace()) whole_ = LineList::Load(name_);
}

LineAppender::~LineAppender() {
  if (fd_ >= 0) ::close(fd_);
}

// Opens the file for writing in place when Load would keep its text as
// read. Anything unusual (no write permission, a read error, another break
// form) leaves it to Load, which also gives the errors.
bool LineAppender::TryInPlace() {
  Fd fd(::open(name_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<unsigned long long>(st.st_size) > LineList::kCapacity) {
    return false;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  constexpr std::size_t kChunk = 256 * 1024;  // a multiple of 64
  const std::unique_ptr<char[]> buf(new (std::nothrow) char[kChunk]);
  if (!buf) return false;
  CrLfCheck check;
  std::size_t at = 0;
  char last[2] = {0, 0};
  std::size_t leadRun = 0;  // lead-range bytes at the end of what was read
  while (at < size) {
    const ssize_t got = ::pread(fd.get(), buf.get(), std::min(kChunk, size - at), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // a read error, or the file shrank
    const auto n = static_cast<std::size_t>(got);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) check.Block(buf.get() + i);
    if (i < n) {
      // Only the file's last piece may leave a partial block.
      if (at + n < size) return false;
      check.Tail(buf.get() + i, n - i);
    }
    if (n >= 2) {
      last[0] = buf[n - 2];
      last[1] = buf[n - 1];
    } else {
      last[0] = last[1];
      last[1] = buf[0];
    }
    std::size_t run = 0;
    while (run < n && Lead(buf[n - 1 - run])) ++run;
    leadRun = run == n ? leadRun + n : run;
    at += n;
    if (check.Failed()) return false;  // Load will make the breaks CR LF
  }
  if (!check.Ok()) return false;
  // What Append adds depends only on whether the text is empty or ends in
  // CR LF, so the added bytes are worked out on a stand-in for its end: the
  // empty text, or else a line that ends as the file does, in a whole
  // character or in a lead byte alone (an odd run of lead-range bytes at the
  // end leaves its last byte alone), which Load would read the break's CR
  // into.
  if (size != 0 && !(last[0] == '\r' && last[1] == '\n')) {
    tail_ = LineList::FromBytes(leadRun % 2 != 0 ? "\x82" : "x");
    standIn_ = 1;
  }
  size_ = size;
  fd_ = fd.release();
  return true;
}

void LineAppender::Append(std::string_view s) {
  if (fd_ < 0) {
    whole_.Append(s);
    return;
  }
  tail_.Append(s);
  if (size_ + tail_.LoadSize() - standIn_ > LineList::kCapacity) throw CapacityError();
  lines_.emplace_back(s);
}

void LineAppender::Rewrite() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    whole_ = LineList::Load(name_);
    for (const std::string& line : lines_) whole_.Append(line);
  }
  whole_.Save(name_);
}

void LineAppender::Save() {
  if (fd_ < 0) {
    Rewrite();
    return;
  }
  const std::string_view add = std::string_view(tail_.Text()).substr(standIn_);
  // One page, or one block where the file system's are smaller, is written
  // whole or not at all; a longer write could be cut between two.
  std::size_t unit = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  struct stat st {}, named {};
  if (::fstat(fd_, &st) != 0 || static_cast<std::size_t>(st.st_size) != size_ ||
      ::stat(name_.c_str(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev) {
    Rewrite();  // changed or replaced since it was read: read it again
    return;
  }
  if (st.st_blksize > 0 && static_cast<std::size_t>(st.st_blksize) < unit) {
    unit = static_cast<std::size_t>(st.st_blksize);
  }
  if (add.size() > unit - size_ % unit) {
    Rewrite();
    return;
  }
  std::size_t put = 0;
  bool ok = true;
  while (ok && put < add.size()) {
    const ssize_t n = ::pwrite(fd_, add.data() + put, add.size() - put, static_cast<off_t>(size_ + put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      put += static_cast<std::size_t>(n);
    }
  }
  if (ok) ok = ::fdatasync(fd_) == 0;
  if (!ok) {
    // Whatever part of the lines got in is cut off again, and that is made
    // to last, so the file holds its old text.
    if (::ftruncate(fd_, static_cast<off_t>(size_)) == 0) ::fdatasync(fd_);
  }
  // Once flushed, the lines are on the disk whatever close says.
  ::close(fd_);
  fd_ = -1;
  if (!ok) throw WriteError();
}

bool Exists(const std::string& fileName) {
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace mirufe
