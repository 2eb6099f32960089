#pragma once
// CP932 (Windows Shift-JIS) bytes <-> Unicode, at the shell boundary only.
// glibc iconv's "CP932" maps what Linux input methods type (U+301C WAVE DASH,
// U+2016, U+2212, U+2014) to the bytes Windows stores (0x81 0x60 ...); Qt's
// ICU-backed "windows-31j" does not, so it is not used here.
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirufe {

// Never fails: a byte that is not part of a valid character shows as U+FFFD,
// and so does a lead byte with a CR or LF after it, both bytes as one mark.
QString FromCp932(std::string_view bytes);

// Decodes as FromCp932 does, one character at a time, and tells which bytes
// each UTF-16 unit of the text came from: unit i stands for the bytes from
// starts[i] up to starts[i + 1] (the last entry is the byte count).
struct MappedText {
  QString text;
  std::vector<std::size_t> starts;
};
MappedText FromCp932Mapped(std::string_view bytes);

// nullopt when the text holds a character CP932 cannot store.
std::optional<std::string> ToCp932(const QString& text);

// True when every character of the text can be stored in CP932.
bool FitsCp932(const QString& text);

// Where an edit changed a text: how many UTF-16 units at its front and at
// its back are the old ones. An edit leaves the cursor at the end of what it
// put in, so the kept back never reaches past the cursor: of two equal
// characters side by side, the one the user rubbed out is the one that goes.
struct TextChange {
  qsizetype keptFront = 0;
  qsizetype keptBack = 0;
};
TextChange FindChange(const QString& before, const QString& after, qsizetype cursor);

// A line as a widget shows it, with the exact bytes it stands for. Bytes
// CP932 cannot decode show as U+FFFD, and an edit elsewhere in the line
// must not lose them.
class ShownBytes {
 public:
  ShownBytes() = default;
  explicit ShownBytes(std::string bytes);

  const std::string& bytes() const { return bytes_; }
  const QString& text() const { return text_; }

  // The line after the user turned the text into `edited`, the cursor then
  // at `cursor`: the characters the edit kept keep their bytes exactly, and
  // what it put in is encoded afresh. nullopt when what it put in holds a
  // character CP932 cannot store, or when the new bytes would read back
  // differently (a letter typed right after a lone lead byte would become
  // the second half of one character with it), or would hold a CR or LF
  // that her files would read as a line break.
  std::optional<ShownBytes> Edited(const QString& edited, qsizetype cursor) const;

 private:
  std::string bytes_;
  QString text_;
  std::vector<std::size_t> starts_{0};  // as in MappedText
};

// An input line as the user edits it: its current text and bytes, and a few
// earlier states whose text held marks. The bytes behind a mark are in no
// text the user can type, so an undo that brings such a text back takes
// its bytes from there.
class EditedLine {
 public:
  const ShownBytes& current() const { return current_; }
  // The program wrote the line; the earlier states go, as the widget's own
  // undo history does.
  void Reset(std::string bytes);
  // The line after a change to `text` with the cursor at `cursor`, or
  // nullopt when no bytes can stand for it.
  std::optional<ShownBytes> After(const QString& text, qsizetype cursor) const;
  // Takes that change; false (and nothing changed) when it cannot.
  bool Take(const QString& text, qsizetype cursor);

 private:
  static constexpr std::size_t kEarlier = 32;
  ShownBytes current_;
  std::vector<ShownBytes> earlier_;  // oldest first
};

}  // namespace mirufe
