#pragma once
// A line file read front to back with every line whole, however long, and
// the break that ended it in the file: for tools that look at a dictionary
// as it is stored (a LineStream hands out lines as Talk reads them, cut at
// LineList::kMaxLineRead, and says nothing of the breaks). The lines are
// those of LineList: a break is a CR LF, a lone CR or a lone LF, scanning by
// character, and a byte after a Shift-JIS lead byte is never one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mirufe {

class WholeLineStream {
 public:
  enum class Break : std::uint8_t { kCrLf, kCr, kLf, kEnd };

  // Bytes read at a time.
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  // Opens the file. Throws FileError (Open or Capacity) as Load does.
  // `chunk`: bytes read at a time (tests make it small).
  explicit WholeLineStream(const std::string& fileName, std::size_t chunk = kChunk);
  // The lines of bytes already in memory, which must outlive the stream.
  struct InMemory {};
  WholeLineStream(InMemory, std::string_view bytes);
  ~WholeLineStream();
  WholeLineStream(const WholeLineStream&) = delete;
  WholeLineStream& operator=(const WholeLineStream&) = delete;

  // The next line, without its break, and the break after it. The piece
  // after the last break is the last line (kEnd), empty when the file ends
  // with a break or is empty. False once that has been given. The view is
  // valid until the next call. Throws FileError as Load would.
  bool Next(std::string_view& line, Break& after);

  // The file's size when it was opened.
  std::uint64_t Size() const { return size_; }

  // File offset of the line Next gave last.
  std::uint64_t LineOffset() const { return lineOffset_; }

 private:
  void Refill();

  std::string name_;
  int fd_ = -1;
  std::unique_ptr<char[]> buf_;
  const char* base_ = nullptr;  // buf_, or the bytes given
  std::size_t chunk_ = kChunk;
  std::size_t cap_ = 0;
  std::size_t start_ = 0;  // where the next line starts (a character starts here)
  std::size_t scan_ = 0;   // first byte not yet looked at for a break
  std::size_t end_ = 0;    // end of the bytes in buf_
  std::uint64_t fileBase_ = 0;  // file offset of buf_[0]
  std::uint64_t lineOffset_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t size_ = 0;
  bool eof_ = false;
  bool done_ = false;
};

}  // namespace mirufe
