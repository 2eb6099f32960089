#pragma once
// A line file read front to back with every line whole, however long, and
// the break that ended it in the file: for tools that look at a dictionary
// as it is stored (a LineStream hands out lines as Talk reads them, cut at
// LineList::kMaxLineRead, and says nothing of the breaks). The lines are
// those of LineList: a break is a CR LF, a lone CR or a lone LF, scanning by
// character, and a byte after a Shift-JIS lead byte is never one. On request
// it also finds, in the same pass, the characters that are not CP932.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mirufe {

class WholeLineStream {
 public:
  enum class Break : std::uint8_t { kCrLf, kCr, kLf, kEnd };

  // Bytes read at a time: small enough that they are still in the cache
  // when scanned, and few fresh pages to fault in.
  static constexpr std::size_t kChunk = std::size_t{128} << 10;

  // Opens the file. Throws FileError (Open or Capacity) as Load does.
  // `chunk`: bytes read at a time (tests make it small).
  explicit WholeLineStream(const std::string& fileName, std::size_t chunk = kChunk);
  // The bytes of the file from `from` to `to` (or its end), read as a file
  // of their own: `from` must start a line (see LineStartNear).
  static constexpr std::uint64_t kToEnd = ~std::uint64_t{0};
  WholeLineStream(const std::string& fileName, std::uint64_t from, std::uint64_t to, std::size_t chunk = kChunk);
  // The lines of bytes already in memory, which must outlive the stream;
  // with `to`, only those before it, `at` being where they start in the
  // file (ReadOnTo may take the stream further).
  struct InMemory {};
  WholeLineStream(InMemory, std::string_view bytes, std::size_t to = static_cast<std::size_t>(-1),
                  std::uint64_t at = 0);
  ~WholeLineStream();
  WholeLineStream(const WholeLineStream&) = delete;
  WholeLineStream& operator=(const WholeLineStream&) = delete;

  // The next line, without its break, and the break after it. The piece
  // after the last break is the last line (kEnd), empty when the file ends
  // with a break or is empty. False once that has been given. The view is
  // valid until the next call. Throws FileError as Load would.
  bool Next(std::string_view& line, Break& after) {
    if (next_ == count_ && !ListMore()) return Last(line, after);
    const std::size_t q = pos_[next_++];
    const char* const b = base_;
    std::size_t len = 1;
    after = Break::kLf;
    if (b[q] == '\r') {
      // The byte after a CR is always there: a block is scanned only
      // with the byte after it read.
      const bool pair = q + 1 < end_ && b[q + 1] == '\n';
      after = pair ? Break::kCrLf : Break::kCr;
      len += pair;
    }
    line = std::string_view(b + start_, q - start_);
    lineStart_ = start_;
    start_ = q + len;
    return true;
  }

  // The file's size when it was opened.
  std::uint64_t Size() const { return size_; }

  // Once Next has given the last line of a range that ends with a break:
  // the range goes on to byte `to` (kToEnd: the end of the file), and Next
  // gives the lines after it, as a stream from the start of the range to
  // `to` would.
  void ReadOnTo(std::uint64_t to);

  // On a fresh stream, instead of Next: how many lines Next would give
  // (the empty piece after a final break not counted), and the first empty
  // line among the even and among the odd ones, counted a block of 64
  // bytes at a time without listing the lines.
  static constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
  struct Census {
    std::size_t lines = 0;
    std::size_t firstEmpty[2] = {kNoLine, kNoLine};  // [i % 2]
  };
  Census Count();

  // The first line start after byte `near` of `bytes` (from the start of a
  // file, or any stretch of it) that a scan from the file's start would
  // also find, whatever came before: the byte after an LF whose own byte
  // before it is no lead byte (so that LF cannot be the second byte of a
  // character). kNoLine when the bytes hold none after `near`.
  static std::size_t LineStartNear(std::string_view bytes, std::size_t near);

  // Also find the characters that are not CP932: lead bytes whose pair is
  // none, and the single bytes 0x80, 0xA0 and 0xFD to 0xFF. Before the
  // first Next.
  void FindBadChars() { findBad_ = true; }
  // How many such characters the line Next gave last holds, and where the
  // first starts in it (unchanged when none).
  std::size_t BadChars(std::size_t& first) {
    if (badNext_ == bad_.size()) return 0;
    return BadCharsIn(first);
  }

 private:
  bool ListMore();
  std::size_t BadCharsIn(std::size_t& first);
  bool Last(std::string_view& line, Break& after);
  void Refill();
  void Scan(const char* blocks, std::size_t n, std::size_t at);

  std::string name_;
  int fd_ = -1;
  std::unique_ptr<char[]> buf_;
  const char* base_ = nullptr;  // buf_, or the bytes given
  std::size_t chunk_ = kChunk;
  std::size_t cap_ = 0;
  std::size_t start_ = 0;      // where the next line starts
  std::size_t lineStart_ = 0;  // where the line given last started
  std::size_t scan_ = 0;       // first byte not yet scanned (a block start)
  std::size_t end_ = 0;        // end of the bytes in buf_
  std::uint64_t fileBase_ = 0;  // file offset of base_[0]
  std::uint64_t total_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t left_ = kToEnd;  // bytes of the range still to read
  std::size_t memory_ = 0;        // in memory: the bytes there are from base_
  std::uint64_t memoryAt_ = 0;    // and where base_ is in the file
  bool eof_ = false;
  bool done_ = false;
  // The breaks listed and not yet handed out: pos_[next_] to pos_[count_].
  std::unique_ptr<std::uint32_t[]> pos_;
  std::size_t next_ = 0, count_ = 0;
  std::uint64_t second_ = 0, crCarry_ = 0;  // the scan's carries from block to block
  // Characters that are not CP932, as file offsets, found and not yet
  // passed: bad_[badNext_] on.
  bool findBad_ = false;
  std::vector<std::uint64_t> bad_;
  std::size_t badNext_ = 0;
};

}  // namespace mirufe
