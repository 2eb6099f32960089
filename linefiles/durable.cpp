#include "linefiles/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "linefiles/fd.h"
#include "linefiles/fileerror.h"

namespace mirufe {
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

void ReplaceFile(const std::string& fileName, std::string_view text) {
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
    SaveInPlace(path, fileName, text);
    return;
  }
  if (exists && !TakeOwnerAndMode(fd, st)) {
    ::close(fd);
    ::unlink(tempName.c_str());
    SaveInPlace(path, fileName, text);
    return;
  }
  const bool written = WriteAll(fd, text.data(), text.size(), 0) && ::fsync(fd) == 0;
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

bool AppendWithinPage(int fd, const std::string& fileName, std::size_t size, std::string_view add) {
  // One page, or one block where the file system's are smaller, is written
  // whole or not at all; a longer write could be cut between two.
  std::size_t unit = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  struct stat st {}, named {};
  if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != size ||
      ::stat(fileName.c_str(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev) {
    return false;  // changed or replaced since it was read
  }
  if (st.st_blksize > 0 && static_cast<std::size_t>(st.st_blksize) < unit) {
    unit = static_cast<std::size_t>(st.st_blksize);
  }
  if (add.size() > unit - size % unit) return false;
  bool ok = WriteAll(fd, add.data(), add.size(), static_cast<off_t>(size)) && ::fdatasync(fd) == 0;
  if (!ok) {
    // Whatever part of the lines got in is cut off again, and that is made
    // to last, so the file holds its old text.
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0) ::fdatasync(fd);
    throw WriteError();
  }
  return true;
}

}  // namespace mirufe
