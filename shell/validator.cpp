#include "shell/validator.h"

namespace mirufe {

QValidator::State Cp932Validator::validate(QString& input, int& pos) const {
  const TextChange change = FindChange(line_.current().text(), input, pos);
  const qsizetype putInEnd = input.size() - change.keptBack;
  QString cleaned = input.left(change.keptFront);
  cleaned.reserve(input.size());
  int newPos = pos;
  for (qsizetype i = change.keptFront; i < putInEnd; ++i) {
    const QChar c = input.at(i);
    if (c == u'\r' || c == u'\n') {
      if (i < pos) --newPos;
      continue;
    }
    cleaned += c;
  }
  cleaned += input.right(change.keptBack);
  if (!line_.After(cleaned, newPos)) return Invalid;
  input = cleaned;
  pos = newPos;
  return Acceptable;
}

}  // namespace mirufe
