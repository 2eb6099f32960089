#pragma once
#include <QString>
#include <string>

namespace mirufe {
// CP932 bytes <-> Unicode, at the shell boundary only.
QString FromCp932(const std::string& bytes);
// nullopt-free form: returns false when a character cannot be stored.
bool ToCp932(const QString& text, std::string& out);
}  // namespace mirufe
