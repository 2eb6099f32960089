#pragma once
// The base of every error she reports, the line files' among them. It lies
// below every other folder, so the line files throw it without knowing app/.
#include <exception>
#include <string>
#include <utility>

namespace mirufe {

// An error that ends the running handler. Its message is CP932 bytes and goes
// to the error report as it stands (plus the closing full stop).
class AppError : public std::exception {
 public:
  explicit AppError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

}  // namespace mirufe
