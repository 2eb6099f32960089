#include "linefiles/folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace mirufe {

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

FolderLock::Result FolderLock::TryLock(const std::string& folder) {
  if (held_) return Result::kHeld;
  if (fd_ < 0) fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return Result::kUnsupported;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return Result::kHeld;
    }
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Result::kBusy : Result::kUnsupported;
  }
}

}  // namespace mirufe
