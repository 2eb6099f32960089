#pragma once
// The four errors of her line files. Each ends the running handler, and
// the error report shows its message: the program's own text, with the
// file name as the caller gave it.
#include <string>

#include "app/errors.h"

namespace mirufe {

// The four line-file errors. Their messages are the program's own texts with
// the file name as the caller gave it.
class FileError : public AppError {
 public:
  enum class Kind { Open, Capacity, Create, Write };
  FileError(Kind kind, std::string message) : AppError(std::move(message)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The error messages, with the file name put in.
FileError FileOpenError(const std::string& fileName);
FileError CapacityError();
FileError FileCreateError(const std::string& fileName);
FileError WriteError();

}  // namespace mirufe
