#include "linefiles/open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "linefiles/fd.h"
#include "linefiles/fileerror.h"
#include "linefiles/linelist.h"

namespace mirufe {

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

bool Exists(const std::string& fileName) {
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace mirufe
