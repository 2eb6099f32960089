#include "linefiles/fileerror.h"

#include <string_view>

#include "generated/texts.h"

namespace mirufe {
namespace {

std::string WithName(std::string_view pattern, const std::string& name) {
  std::string msg(pattern);
  const auto at = msg.find("%s");
  if (at != std::string::npos) msg.replace(at, 2, name);
  return msg;
}

}  // namespace

FileError FileOpenError(const std::string& fileName) {
  return {FileError::Kind::Open, WithName(texts::kErrFileOpen, fileName)};
}
FileError CapacityError() { return {FileError::Kind::Capacity, std::string(texts::kErrCapacity)}; }
FileError FileCreateError(const std::string& fileName) {
  return {FileError::Kind::Create, WithName(texts::kErrFileCreate, fileName)};
}
FileError WriteError() { return {FileError::Kind::Write, std::string(texts::kErrWrite)}; }

}  // namespace mirufe
