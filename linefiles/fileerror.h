#pragma once
// The four errors of her line files. Each ends the running handler, and
// the error report shows its message: the program's own text, with the
// file name as the caller gave it.
#include <string>

#include "base/error.h"

namespace mirufe {

class FileError : public AppError {
 public:
  enum class Kind { Open, Capacity, Create, Write };
  FileError(Kind kind, std::string message) : AppError(std::move(message)), kind_(kind) {}
  Kind kind() const { return kind_; }

  // The system's reason (an errno value), 0 when there is none to tell, or
  // -1 when it was not kept (errno just after the throw tells it then).
  int cause() const { return cause_; }
  FileError& WithCause(int err) {
    cause_ = err;
    return *this;
  }
  // A write error whose partial write could not be undone: the file may hold
  // part of the new text. Without it, a write error left the old text.
  bool mayBeDamaged() const { return damaged_; }
  FileError& Damaged(bool damaged = true) {
    damaged_ = damaged;
    return *this;
  }

 private:
  Kind kind_;
  int cause_ = -1;
  bool damaged_ = false;
};

// The four errors with their messages (fileerror.cpp), the file name put in.
FileError FileOpenError(const std::string& fileName);
FileError CapacityError();
FileError FileCreateError(const std::string& fileName);
FileError WriteError();

}  // namespace mirufe
