#include "linefiles/wholelines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/form.h"
#include "linefiles/linelist.h"

namespace mirufe {
namespace {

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

// Whether a character starts at k, given that one starts at `from`: only
// the run of lead-range bytes right before k matters (any other byte ends a
// character), and read from its start it pairs up.
bool AtBoundary(const char* from, const char* k) {
  const char* p = k;
  while (p > from && IsLeadByte(static_cast<unsigned char>(p[-1]))) --p;
  return ((k - p) & 1) == 0;
}

}  // namespace

WholeLineStream::WholeLineStream(const std::string& fileName, std::size_t chunk) : name_(fileName), chunk_(chunk) {
  cap_ = chunk_ + 1;
  buf_.reset(new char[cap_]);
  base_ = buf_.get();
  std::size_t size = 0;
  fd_ = OpenLineFile(fileName, size);
  size_ = size;
}

WholeLineStream::WholeLineStream(InMemory, std::string_view bytes)
    : base_(bytes.data()), end_(bytes.size()), size_(bytes.size()), eof_(true) {}

WholeLineStream::~WholeLineStream() {
  if (fd_ >= 0) ::close(fd_);
}

void WholeLineStream::Refill() {
  // Keep the line being read; grow the buffer when it fills it.
  if (start_ != 0) {
    std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
    fileBase_ += start_;
    scan_ -= start_;
    end_ -= start_;
    start_ = 0;
  }
  if (cap_ - end_ < chunk_) {
    const std::size_t cap = std::max(cap_ * 2, end_ + chunk_);
    std::unique_ptr<char[]> bigger(new char[cap]);
    std::memcpy(bigger.get(), buf_.get(), end_);
    buf_ = std::move(bigger);
    base_ = buf_.get();
    cap_ = cap;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buf_.get() + end_, chunk_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileOpenError(name_);
    if (got == 0) {
      eof_ = true;
      return;
    }
    end_ += static_cast<std::size_t>(got);
    total_ += static_cast<std::uint64_t>(got);
    // The file may grow while it is read.
    if (total_ > LineList::kCapacity) throw CapacityError();
    return;
  }
}

bool WholeLineStream::Next(std::string_view& line, Break& after) {
  if (done_) return false;
  for (;;) {
    const char* const buf = base_;
    const char* q = FindCrOrLf(buf + scan_, buf + end_);
    while (q != buf + end_ && !AtBoundary(buf + start_, q)) q = FindCrOrLf(q + 1, buf + end_);
    if (q != buf + end_ && (*q == '\n' || q + 1 != buf + end_ || eof_)) {
      // A break whose kind is known: a CR needs the byte after it.
      std::size_t len = 1;
      after = Break::kLf;
      if (*q == '\r') {
        const bool pair = q + 1 != buf + end_ && q[1] == '\n';
        after = pair ? Break::kCrLf : Break::kCr;
        len = pair ? 2 : 1;
      }
      const auto at = static_cast<std::size_t>(q - buf);
      line = std::string_view(buf + start_, at - start_);
      lineOffset_ = fileBase_ + start_;
      start_ = scan_ = at + len;
      return true;
    }
    // No break yet (or a CR at the very end of what was read).
    scan_ = static_cast<std::size_t>(q - buf);
    if (eof_) {
      line = std::string_view(buf + start_, end_ - start_);
      lineOffset_ = fileBase_ + start_;
      after = Break::kEnd;
      start_ = scan_ = end_;
      done_ = true;
      return true;
    }
    Refill();
  }
}

}  // namespace mirufe
