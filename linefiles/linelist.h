#pragma once
// Her three files (data.txt, hitori.txt, guest.txt) are "line files": CP932
// text read whole into a LineList and written back whole (or, when lines are
// only added, by a LineAppender at the file's end: appender.h). A LineList holds
// the file's bytes with every line break made CR LF; lines are the pieces
// between CR LF pairs, where a byte after a Shift-JIS lead byte belongs to
// that character and is never a break.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "linefiles/fileerror.h"

namespace mirufe {

class LineList {
 public:
  // Longest line a reader sees; longer lines keep all their bytes in the
  // text and are written back whole.
  static constexpr std::size_t kMaxLineRead = 4096;
  // Largest text a list holds. Beyond it Load fails with the capacity error
  // instead of exhausting memory.
  static constexpr std::size_t kCapacity = std::size_t{1} << 30;

  LineList();
  ~LineList();
  LineList(LineList&&) noexcept;
  LineList& operator=(LineList&&) noexcept;
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;

  // Reads the whole file. Throws FileError (Open or Capacity).
  static LineList Load(const std::string& fileName);
  // A list from raw file bytes, with the same line-break rules as Load.
  static LineList FromBytes(std::string_view bytes);

  // Line i without its break, at most kMaxLineRead bytes; empty at or past
  // the last line. The view is valid until the list changes.
  std::string_view ReadLine(std::size_t i) const;
  // Number of lines before the first line that reads as empty.
  std::size_t LiveCount() const;
  // Number of lines, an empty last line not counted.
  std::size_t LineCount() const;
  // Adds s (no CR, no LF) at the very end of the text: s and then CR LF when
  // the text is empty or its last two bytes are CR LF, else CR LF and then
  // s. Every byte is kept. A lead byte left alone at the end of s or of the
  // text takes the CR of that break as its second byte, and the LF after it
  // still ends the line, so the lines read on as they would from the saved
  // file. Throws the capacity error when Load of the saved text would, so no
  // file is ever written that Load could not read back.
  void Append(std::string_view s);
  // Replaces the file whole with the text, through ReplaceFile
  // (linefiles/durable.h says what that keeps and when it writes in place):
  // a failed save leaves the old text. Throws FileError (Create or Write).
  void Save(const std::string& fileName) const;

  // The bytes Save writes.
  const std::string& Text() const { return text_; }
  // The size of the text Load makes of them: larger than Text() by one byte
  // for each LF that an appended half character left without its CR.
  std::size_t LoadSize() const { return text_.size() + extra_; }

  // How many LineList objects exist in this process (not lines: LiveCount
  // and LineCount count those); a handler must leave none behind.
  static long InstanceCount();

 private:
  bool Seek(std::size_t i) const;
  void ForgetCursor() const;
  // The text lines are read from: the text itself, or after an append that
  // left a lone LF, a copy with every break made CR LF, made when first read.
  const std::string& Reading() const { return extra_ == 0 ? text_ : Normal(); }
  const std::string& Normal() const;

  std::string text_;
  // Bytes making every break of text_ CR LF would add; 0 for a text that
  // Load or FromBytes made.
  std::size_t extra_ = 0;
  mutable std::string normal_;  // the copy, when extra_ != 0; empty until read
  // Reading goes through a forward cursor, so a walk 0, 1, 2 … or 0, 2, 4 …
  // costs one pass over the text. Every kMarkStep-th line start is kept as a
  // mark, so a jump back (a draw after a live count) walks at most one step.
  static constexpr std::size_t kMarkStep = 1024;
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  mutable std::size_t curLine_ = 0;
  mutable std::size_t curStart_ = 0;
  mutable std::size_t curEnd_ = kUnknown;
  mutable std::size_t lineTotal_ = kUnknown;  // lines incl. an empty last one, once seen
  mutable std::vector<std::size_t> marks_{0};
  // The LF scanner under the cursor: LFs of the 64 bytes from scanBase_,
  // those before scanValidFrom_ already taken off.
  mutable std::size_t scanBase_ = 0;
  mutable std::size_t scanValidFrom_ = kUnknown;
  mutable std::uint64_t lfBits_ = 0;
};

}  // namespace mirufe
