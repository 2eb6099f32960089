#pragma once
// Failing checks print a QString as its text, not as a list of UTF-16 units.
// Every GUI test file includes this, so all of them print QStrings alike.
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << text.toStdString(); }
