#pragma once
// Her data folder has one writer at a time. The window holds this lock for
// as long as she runs there; a tool that rewrites her files holds it from
// its read to its save, so neither replaces a file over a line the other
// has just added. The lock is on the folder itself (no lock file to leave
// behind), and the kernel lets it go when its holder ends, even by a crash.
#include <string>

namespace mirufe {

class FolderLock {
 public:
  enum class Result {
    kHeld,         // this object holds the folder until it is destroyed
    kBusy,         // another holds it
    kUnsupported,  // no lock can be had here (no locks on the file system, or the folder cannot be opened)
  };

  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Opens the folder and tries once to lock it, without waiting.
  // Calls after the first try the lock again on the same folder.
  Result TryLock(const std::string& folder);

  // The open folder (-1 before TryLock or where it could not be opened).
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace mirufe
