#include "shell/codec.h"

#include <algorithm>
#include <cerrno>

#include "encoding/charset.h"
#include "encoding/shiftjis.h"
#include "linefiles/crlf.h"

namespace mirufe {

namespace {

// One character at a time: a mark for a byte that starts no character, and
// on with the next. Her files read a lead byte and the CR or LF after it as
// one character, never as a break, so one mark stands for both: rubbing it
// out never leaves that CR or LF behind on its own. `starts`, when given,
// gets where each UTF-16 unit's bytes begin.
QString Decode(std::string_view bytes, std::vector<std::size_t>* starts) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (starts != nullptr) starts->push_back(at);
    const std::size_t size =
        IsLeadByte(static_cast<unsigned char>(bytes[at])) && at + 1 < bytes.size() ? 2 : 1;
    if (size == 2 && (bytes[at + 1] == '\r' || bytes[at + 1] == '\n')) {
      text += QChar(QChar::ReplacementCharacter);
      at += 2;
      continue;
    }
    const Cp932Chars::Decoded& c = Cp932Chars::Decode(bytes.data() + at, size);
    if (c.size > 0) {
      text += QString::fromUtf8(c.utf8, c.size);  // CP932 has only one-unit characters
      at += size;
    } else {
      text += QChar(QChar::ReplacementCharacter);
      ++at;
    }
  }
  if (starts != nullptr) starts->push_back(bytes.size());
  return text;
}

}  // namespace

QString FromCp932(std::string_view bytes) { return Decode(bytes, nullptr); }

MappedText FromCp932Mapped(std::string_view bytes) {
  MappedText out;
  out.starts.reserve(bytes.size() + 1);
  out.text = Decode(bytes, &out.starts);
  return out;
}

std::optional<std::string> ToCp932(const QString& text) {
  // A lone surrogate is no character at all; toUtf8 would quietly turn it
  // into something else, so refuse it here.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      return std::nullopt;
    }
  }
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToCp932(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

bool FitsCp932(const QString& text) { return ToCp932(text).has_value(); }

TextChange FindChange(const QString& before, const QString& after, qsizetype cursor) {
  const qsizetype oldSize = before.size();
  const qsizetype newSize = after.size();
  cursor = std::clamp<qsizetype>(cursor, 0, newSize);
  TextChange change;
  const qsizetype maxBack = std::min(oldSize, newSize - cursor);
  while (change.keptBack < maxBack &&
         before.at(oldSize - 1 - change.keptBack) == after.at(newSize - 1 - change.keptBack)) {
    ++change.keptBack;
  }
  const qsizetype maxFront = std::min(oldSize, newSize) - change.keptBack;
  while (change.keptFront < maxFront && before.at(change.keptFront) == after.at(change.keptFront)) {
    ++change.keptFront;
  }
  return change;
}

ShownBytes::ShownBytes(std::string bytes) : bytes_(std::move(bytes)) {
  MappedText mapped = FromCp932Mapped(bytes_);
  text_ = std::move(mapped.text);
  starts_ = std::move(mapped.starts);
}

std::optional<ShownBytes> ShownBytes::Edited(const QString& edited, qsizetype cursor) const {
  const TextChange change = FindChange(text_, edited, cursor);
  const qsizetype oldSize = text_.size();
  const qsizetype putIn = edited.size() - change.keptFront - change.keptBack;
  const std::optional<std::string> middle = ToCp932(edited.mid(change.keptFront, putIn));
  if (!middle) return std::nullopt;

  ShownBytes result;
  const std::size_t frontEnd = starts_[static_cast<std::size_t>(change.keptFront)];
  const std::size_t backStart = starts_[static_cast<std::size_t>(oldSize - change.keptBack)];
  result.bytes_.reserve(frontEnd + middle->size() + (bytes_.size() - backStart));
  result.bytes_.append(bytes_, 0, frontEnd);
  result.bytes_.append(*middle);
  result.bytes_.append(bytes_, backStart);
  result.text_ = edited;

  // Where each character now starts: the kept ones where they were (the
  // back moved by the change in length), the new ones as encoded.
  result.starts_.assign(starts_.begin(), starts_.begin() + change.keptFront);
  for (std::size_t i = 0; i < middle->size();) {
    result.starts_.push_back(frontEnd + i);
    i += IsLeadByte(static_cast<unsigned char>((*middle)[i])) ? 2 : 1;
  }
  if (static_cast<qsizetype>(result.starts_.size()) != change.keptFront + putIn) return std::nullopt;
  for (qsizetype k = oldSize - change.keptBack; k <= oldSize; ++k) {
    result.starts_.push_back(starts_[static_cast<std::size_t>(k)] - backStart + frontEnd + middle->size());
  }
  // The new bytes must split into the same characters when read back;
  // otherwise the line would show one thing and stand for another.
  if (FromCp932Mapped(result.bytes_).starts != result.starts_) return std::nullopt;
  // Nor may they hold a line break as her files read them: where the edit
  // made a lead byte take the byte that used to pair with a CR or LF, that
  // CR or LF would stand alone and end a line in the file.
  if (AsOneLine(result.bytes_).size() != result.bytes_.size()) return std::nullopt;
  return result;
}

void EditedLine::Reset(std::string bytes) {
  current_ = ShownBytes(std::move(bytes));
  earlier_.clear();
}

std::optional<ShownBytes> EditedLine::After(const QString& text, qsizetype cursor) const {
  if (std::optional<ShownBytes> edited = current_.Edited(text, cursor)) return edited;
  for (auto it = earlier_.rbegin(); it != earlier_.rend(); ++it) {
    if (it->text() == text) return *it;
  }
  return std::nullopt;
}

bool EditedLine::Take(const QString& text, qsizetype cursor) {
  if (text == current_.text()) return true;
  std::optional<ShownBytes> next = After(text, cursor);
  if (!next) return false;
  if (current_.text().contains(QChar(QChar::ReplacementCharacter))) {
    if (earlier_.size() == kEarlier) earlier_.erase(earlier_.begin());
    earlier_.push_back(std::move(current_));
  }
  current_ = std::move(*next);
  return true;
}


}  // namespace mirufe
