#pragma once
// LineAppender: lines added at the end of a line file, in place where the
// file is already in the form a save writes, else by a whole rewrite.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "linefiles/linelist.h"

namespace mirufe {

// Adds lines at the end of a line file: the same bytes in the file and the
// same errors as Load, Append for each line and Save, without rewriting a
// large dictionary to add a pair to it. A file whose text is already what a
// save writes (every break CR LF) gets the new lines written at its end in
// place (AppendWithinPage); every other file, and lines that would straddle
// a page, take the whole rewrite (ReplaceFile). What either keeps through a
// failure, a crash or a power cut is stated in linefiles/durable.h.
class LineAppender {
 public:
  // Throws what Load throws.
  explicit LineAppender(std::string fileName);
  ~LineAppender();
  LineAppender(const LineAppender&) = delete;
  LineAppender& operator=(const LineAppender&) = delete;

  // Throws what LineList::Append throws.
  void Append(std::string_view s);
  // Throws what LineList::Save throws. At most once.
  void Save();

  // Whether Save will try to write in place (for tests).
  bool InPlace() const { return fd_ >= 0; }

 private:
  bool TryInPlace();
  void Rewrite();

  std::string name_;
  int fd_ = -1;              // in place: the file, open for reading and writing
  std::size_t size_ = 0;     // in place: its size as read
  LineList tail_;            // in place: a stand-in for the file's end, then the lines added
  std::size_t standIn_ = 0;  // in place: bytes of tail_ that stand for the file's end
  std::vector<std::string> lines_;  // in place: the lines, should a rewrite be needed
  LineList whole_;           // rewrite: the whole text
};

}  // namespace mirufe
