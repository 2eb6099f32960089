#include "linefiles/appender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "linefiles/crlf.h"
#include "linefiles/durable.h"
#include "linefiles/fd.h"
#include "linefiles/linelist.h"

namespace mirufe {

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
  if (!AppendWithinPage(fd_, name_, size_, add)) {
    Rewrite();  // read again and rewritten whole
    return;
  }
  // Once flushed, the lines are on the disk whatever close says.
  ::close(fd_);
  fd_ = -1;
}

}  // namespace mirufe
