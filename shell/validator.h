#pragma once
// What the input line lets the user type.
#include <QValidator>

#include "shell/codec.h"

namespace mirufe {

// The input line takes only what CP932 can store, so nothing the user types
// is changed on its way into a file, and never a line break: a CR or LF in
// pasted text is dropped, the rest of the paste goes in. Only what an edit
// puts in is looked at: the rest of the line keeps its bytes, also those
// CP932 cannot decode, which show as U+FFFD.
class Cp932Validator : public QValidator {
 public:
  Cp932Validator(const EditedLine& line, QObject* parent) : QValidator(parent), line_(line) {}
  State validate(QString& input, int& pos) const override;

 private:
  const EditedLine& line_;
};

}  // namespace mirufe
