#include "linefiles/durable.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "linefiles/fd.h"
#include "linefiles/fileerror.h"

namespace mirufe {
namespace {

// Writes all of [p, p + n) to fd from offset `at` on; false on any failure
// (EFBIG, ENOSPC, ...). Each piece written is sent on its way to the disk at
// once, so the disk works while the rest is written and the final flush
// waits less.
// `done`, when given, counts the bytes that got in.
bool WriteAll(int fd, const char* p, std::size_t n, off_t at, std::size_t* done = nullptr) {
  constexpr std::size_t kPiece = std::size_t{8} << 20;
  if (done != nullptr) *done = 0;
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
    if (done != nullptr) *done += static_cast<std::size_t>(put);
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

// The name part of a path.
std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What follows a file's name in the name of a copy a save makes beside it,
// before six hex digits.
constexpr std::string_view kCopyMark = ".mirufe-";
constexpr int kCopyDigits = 6;
// A copy this old that no save holds was left by a save that never ended.
constexpr std::time_t kStaleAfterSeconds = 60;

[[noreturn]] void Throw(FileError e, int cause, bool damaged = false) {
  e.WithCause(cause).Damaged(damaged);
  errno = cause;
  throw e;
}

// The file a name stands for, its symbolic links followed: a path that is
// no link (a file, something else, or nothing yet). False for a link that
// leads round in a circle or too deep.
bool Resolve(const std::string& fileName, std::string& path) {
  path = fileName;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return true;  // the later steps fail on it
    target.resize(static_cast<std::size_t>(n));
    path = target.starts_with('/') ? target : FolderOf(path) + "/" + target;
  }
  return false;
}

bool IsCopyOf(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kCopyDigits || !name.starts_with(prefix)) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the copies of `path` that earlier saves left beside it when they
// were killed: named as a save names them, regular files, a minute old or
// more, and held by no running save. Quietly does nothing it cannot do.
void RemoveStaleCopies(const std::string& path) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(FolderOf(path).c_str()), ::closedir);
  if (!dir) return;
  const std::string prefix = BaseOf(path) + std::string(kCopyMark);
  const std::time_t now = std::time(nullptr);
  const int at = ::dirfd(dir.get());
  while (const dirent* e = ::readdir(dir.get())) {
    if (!IsCopyOf(e->d_name, prefix) || (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)) continue;
    int raw = -1;
    for (const int how : {O_RDWR, O_WRONLY, O_RDONLY}) {
      raw = ::openat(at, e->d_name, how | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (raw >= 0) break;
    }
    const Fd copy(raw);
    struct stat st {}, named {};
    if (copy.get() < 0 || ::fstat(copy.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        now - st.st_mtime < kStaleAfterSeconds || ::flock(copy.get(), LOCK_EX | LOCK_NB) != 0) {
      continue;  // a save may be writing it
    }
    // Still the same file under that name, held by us while it goes.
    if (::fstatat(at, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == st.st_ino &&
        named.st_dev == st.st_dev) {
      ::unlinkat(at, e->d_name, 0);
    }
  }
}

// Creates a new file beside `path` for its new text (named
// path.mirufe-XXXXXX), with `mode` under the creation mask, and locks it
// for as long as it is open; -1 with errno when the folder refuses it.
int CreateBeside(const std::string& path, mode_t mode, std::string& tempName) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned salt = static_cast<unsigned>(::getpid()) * 2654435761u ^
                          (serial.fetch_add(1) * 40503u) ^
                          static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&tempName));
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06x", salt & 0xFFFFFFu);
    tempName = path + std::string(kCopyMark) + suffix;
    const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      // Marks it as being written, so no other save takes it for a copy
      // left behind.
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  errno = EEXIST;
  return -1;
}

// An extended attribute's value; false with errno when it cannot be read.
template <class Get>
bool ReadAttribute(Get get, std::string& value) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // else it grew meanwhile
  }
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Gives the new file every extended attribute of the old one, its ACL
// among them, and no ACL the old one lacks (a folder's default ACL gives
// new files one). False when one cannot be read or given.
bool CopyAttributes(const std::string& path, int fd) {
  std::string names;
  if (!ReadAttribute([&](char* p, std::size_t n) { return ::listxattr(path.c_str(), p, n); }, names)) {
    return errno == ENOTSUP;  // a file system without them: nothing to keep
  }
  std::string value, now;
  bool acl = false;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    if (!ReadAttribute([&](char* p, std::size_t n) { return ::getxattr(path.c_str(), name, p, n); }, value)) {
      if (errno == ENODATA) continue;  // gone meanwhile
      return false;
    }
    acl = acl || std::strcmp(name, kAccessAcl) == 0;
    // One the new file already has (a security label, say) is left alone.
    if (ReadAttribute([&](char* p, std::size_t n) { return ::fgetxattr(fd, name, p, n); }, now) && now == value) {
      continue;
    }
    if (::fsetxattr(fd, name, value.data(), value.size(), 0) != 0) return false;
  }
  if (!acl && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
  return true;
}

// Gives the new file the old one's owner, group, extended attributes and
// mode. False when the process may not give it any of them.
bool TakeOwnerAndAttributes(int fd, const std::string& path, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  if (!CopyAttributes(path, fd)) return false;
  // Last: the owner may have cleared some bits, the creation mask taken
  // others off. With an ACL, the mode's group bits are its mask, which
  // this sets to the old one's.
  return ::fchmod(fd, old.st_mode & 07777) == 0;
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

// Reads [at, at + out.size()) of the file; false on a read error or a
// file that is shorter.
bool ReadAt(int fd, std::string& out, std::size_t at) {
  std::size_t have = 0;
  while (have < out.size()) {
    const ssize_t got = ::pread(fd, out.data() + have, out.size() - have, static_cast<off_t>(at + have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

// Writes the text over the file itself, where a new file may not take its
// place: only the bytes from the first one that differs. The part past the
// old end goes first, so a disk without room or the file-size limit stops
// the save before an old byte changes; the old bytes are kept to be written
// back should a later write or the flush fail.
void SaveInPlace(const std::string& path, const std::string& fileName, std::string_view text) {
  bool canRead = true;
  int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (raw < 0 && errno == EACCES) {
    canRead = false;  // a file she may only write is written whole
    raw = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  }
  if (raw < 0) Throw(FileCreateError(fileName), errno);
  const Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Throw(FileCreateError(fileName), errno);
  if (!S_ISREG(st.st_mode)) Throw(FileCreateError(fileName), 0);
  const auto old = static_cast<std::size_t>(st.st_size);
  const std::size_t same = canRead ? CommonStart(fd.get(), old, text) : 0;
  const std::size_t overlap = std::min(old, text.size());

  std::string before;  // the old bytes from the first that differs
  if (canRead && same < old) {
    try {
      before.resize(old - same);
    } catch (const std::bad_alloc&) {
      Throw(WriteError(), ENOMEM);
    }
    if (!ReadAt(fd.get(), before, same)) Throw(WriteError(), errno == 0 ? EIO : errno);
  }

  if (text.size() > old &&
      !WriteAll(fd.get(), text.data() + old, text.size() - old, static_cast<off_t>(old))) {
    const int err = errno;
    const bool back = ::ftruncate(fd.get(), static_cast<off_t>(old)) == 0 && ::fdatasync(fd.get()) == 0;
    Throw(WriteError(), err, !back);
  }
  std::size_t over = 0;  // old bytes overwritten so far
  bool ok = same >= overlap || WriteAll(fd.get(), text.data() + same, overlap - same, static_cast<off_t>(same), &over);
  if (ok) {
    over = overlap - std::min(same, overlap);
    if (text.size() < old) over = old - same;  // cut off too
    ok = (text.size() >= old || ::ftruncate(fd.get(), static_cast<off_t>(text.size())) == 0) &&
         ::fdatasync(fd.get()) == 0;
  }
  if (!ok) {
    // Exactly the old bytes that were overwritten go back, and the new
    // part past the old end comes off.
    const int err = errno;
    const bool back = (over == 0 || (canRead && WriteAll(fd.get(), before.data(), over, static_cast<off_t>(same)))) &&
                      ::ftruncate(fd.get(), static_cast<off_t>(old)) == 0 && ::fdatasync(fd.get()) == 0;
    Throw(WriteError(), err, !back);
  }
}

}  // namespace

void IgnoreFileSizeSignal() {
  struct sigaction now {};
  if (::sigaction(SIGXFSZ, nullptr, &now) != 0) return;
  if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL) return;  // the program's own choice
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void ReplaceFile(const std::string& fileName, std::string_view text) {
  IgnoreFileSizeSignal();
  std::string path;
  if (!Resolve(fileName, path)) Throw(FileCreateError(fileName), ELOOP);
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) Throw(FileCreateError(fileName), errno);
  if (exists) {
    if (!S_ISREG(st.st_mode)) Throw(FileCreateError(fileName), S_ISDIR(st.st_mode) ? EISDIR : 0);
    // A file its owner made read-only stays unwritten, as if opened for
    // writing in place.
    if (::access(path.c_str(), W_OK) != 0) Throw(FileCreateError(fileName), errno);
    // Its other names must see the new text too.
    if (st.st_nlink > 1) return SaveInPlace(path, fileName, text);
  }

  RemoveStaleCopies(path);
  std::string tempName;
  const Fd temp(CreateBeside(path, exists ? st.st_mode & 07777 : 0666, tempName));
  if (temp.get() < 0) {
    const int err = errno;
    // A folder that takes no new file: written where it lies.
    if (exists && (err == EACCES || err == EPERM || err == ENAMETOOLONG)) return SaveInPlace(path, fileName, text);
    // No room, no inode, no descriptor: the save fails, nothing changed.
    if (err == ENOSPC || err == EDQUOT) Throw(WriteError(), err);
    Throw(FileCreateError(fileName), err);
  }
  // Someone else's file that she may write (putting her own in its place
  // would take it over, and a folder shared with the sticky bit refuses
  // that anyway), or attributes the new file cannot have: written in place.
  if (exists && !TakeOwnerAndAttributes(temp.get(), path, st)) {
    ::unlink(tempName.c_str());
    return SaveInPlace(path, fileName, text);
  }
  if (!WriteAll(temp.get(), text.data(), text.size(), 0) || ::fsync(temp.get()) != 0) {
    const int err = errno;
    ::unlink(tempName.c_str());
    Throw(WriteError(), err);
  }
  if (::rename(tempName.c_str(), path.c_str()) != 0) {
    // Written whole, but the old file may not be replaced.
    const int err = errno;
    ::unlink(tempName.c_str());
    Throw(FileCreateError(fileName), err);
  }
  // The rename itself is made durable with the folder. The copy stays open
  // (and locked) until here; once flushed, its close has nothing to report.
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool AppendWithinPage(int fd, const std::string& fileName, std::size_t size, std::string_view add) {
  // One page, or one block where the file system's are smaller, is written
  // whole or not at all; a longer write could be cut between two.
  IgnoreFileSizeSignal();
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
    const int err = errno;
    const bool back = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (back) ::fdatasync(fd);
    Throw(WriteError(), err, !back);
  }
  std::string path;
  if (Resolve(fileName, path)) RemoveStaleCopies(path);
  return true;
}

}  // namespace mirufe
