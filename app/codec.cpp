#include "app/codec.h"

namespace mirufe {
QString FromCp932(const std::string& bytes) { return QString::fromLatin1(bytes.data()); }
bool ToCp932(const QString& text, std::string& out) {
  out = text.toLatin1().toStdString();
  return true;
}
}  // namespace mirufe
