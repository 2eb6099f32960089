#pragma once
// A line file read front to back through a small reused buffer, for the
// handlers that only walk a file: the lines it hands out are exactly those a
// LineList of the same file reads (ReadLine), and it throws the errors Load
// would throw, but it never holds the whole text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "linefiles/blocks.h"
#include "linefiles/linelist.h"

namespace mirufe {

class LineStream {
 public:
  // Bytes read at a time; small enough that they are still in the cache
  // when scanned.
  static constexpr std::size_t kChunk = 128 * 1024;

  // Opens the file. Throws FileError (Open or Capacity) as Load does.
  explicit LineStream(const std::string& fileName);
  ~LineStream();
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;

  // Bytes that stay readable from the start of every line handed out,
  // whatever the line's length, so a caller may compare a word at a time
  // without checking the length first.
  static constexpr std::size_t kReadableFromLineStart = 64;

  // Calls f(line) for the next lines in order, each as ReadLine gives it (at
  // most kMaxLineRead bytes, valid during the call, with at least
  // kReadableFromLineStart bytes readable from its start), the piece after
  // the last break included,
  // until f returns false. Returns false once the
  // lines have run out. Throws FileError as Load would.
  template <class F>
  bool Each(F&& f);
  // The same for every other line, starting with the next one: the line
  // after each is passed over.
  template <class F>
  bool EveryOtherLine(F&& f);
  // The same with a state the walk carries: f(line, state), state kept in
  // a register over the walk and written back when it ends.
  template <class S, class F>
  bool EveryOtherLine(S& state, F&& f);

  // The longest line FindPrompt looks for.
  static constexpr std::size_t kMaxFoundLine = 256;

  // On a fresh stream: the first of the lines 0, 2, 4 … that is `min` to
  // `max` bytes long, starts with the two bytes `first`, and that
  // accepts(line) takes, before the first of those lines that reads as
  // empty. Every other line is passed over a block of 64 bytes at a time,
  // without being listed. True when one was taken: the stream then stands
  // after it, and Each gives the line after it. Throws FileError as Load
  // would. Needs 2 <= min <= max <= kMaxFoundLine.
  template <class F>
  bool FindPrompt(std::string_view first, std::size_t min, std::size_t max, F&& accepts) {
    return FindPromptWith(first, min, max, &accepts, [](const void* f, std::string_view line) {
      return (*static_cast<std::remove_reference_t<F>*>(const_cast<void*>(f)))(line);
    });
  }

  // The longest input and shortest line PassOverPrompts takes.
  static constexpr std::size_t kMaxPassInput = 16;

  // From the start of a line that is one of 0, 2, 4 … (its prompt), passes
  // over pairs of lines while the prompt could hold no window equal to one
  // of `input` at the same place (none of its first input.size() bytes is
  // the input's byte at the same place) and is at least `minLength` bytes
  // long, a block of 64 bytes at a time. Stops at the start of the first
  // prompt that could, or that is shorter or empty, or near the end of the
  // file. `prompts`: how many were passed over; `atReply`: it stopped at the
  // line after a prompt. Needs 1 <= input.size(), minLength <=
  // kMaxPassInput.
  struct Passed {
    std::uint64_t prompts = 0;
    bool atReply = false;
  };
  Passed PassOverPrompts(std::string_view input, std::size_t minLength);

  // Reads on to the end of the file, so every error Load would have thrown
  // for it is thrown here. Call it before acting on what a walk found; no
  // Each may follow it.
  void Finish();

  // On a fresh stream: the number of lines before the first line that
  // reads as empty (LineList::LiveCount of the file), then Finish(). With
  // `enough`, a count that has reached it stops there and gives `enough`,
  // and Finish() reads the rest without looking for lines in it.
  std::size_t LiveCount(std::size_t enough = static_cast<std::size_t>(-1));

  // Line i, after LiveCount(), for i below the count: read again from the
  // nearest point passed on the way.
  std::string Line(std::size_t i);


 private:
  static constexpr std::size_t kHead = LineList::kMaxLineRead + 1;  // a leading LF may be dropped
  static constexpr std::size_t kBatch = 64;  // blocks scanned at a time

  bool FindPromptWith(std::string_view first, std::size_t min, std::size_t max, const void* f,
                      bool (*accepts)(const void*, std::string_view));
  // The line starting at buf_[s], if it is `min` to `max` bytes long and
  // `accepts` takes it: the stream then stands after it.
  bool TakeLine(std::size_t s, std::size_t min, std::size_t max, const void* f,
                bool (*accepts)(const void*, std::string_view));
  // Scans the next blocks, listing the line ends found in pos_; false when
  // the text is over and nothing was found.
  bool ScanBatch();
  template <bool kSkipOdd, class F, class S>
  bool Walk(F&& f, S& state);
  // From the start: the live count when `live` (up to `enough`), else the
  // line breaks and the bytes making every break CR LF would add (extra_).
  std::size_t Count(bool live, std::size_t enough = static_cast<std::size_t>(-1));
  void Refill();
  // Reads up to one chunk into `into`; 0 at the end of the file. A read
  // error is the file-open error, as it is for a whole load.
  std::size_t ReadChunk(char* into);
  void Restart(std::uint64_t fileOffset);

  std::string name_;
  int fd_ = -1;
  std::unique_ptr<char[]> buf_;
  std::size_t start_ = 0;  // where the current line starts in buf_
  std::size_t scan_ = 0;   // first byte not yet scanned
  std::size_t end_ = 0;    // end of the bytes in buf_
  // The first byte of each line break found and not yet handed out, as
  // offsets into buf_: pos_[next_] up to pos_[count_].
  std::unique_ptr<std::uint32_t[]> pos_;
  std::size_t next_ = 0, count_ = 0;
  std::uint64_t second_ = 0;
  std::uint64_t crCarry_ = 0;
  std::uint64_t fileBase_ = 0;  // file offset of buf_[0]
  std::uint64_t total_ = 0;     // bytes read
  bool eof_ = false;
  bool lastGiven_ = false;
  bool prevCr_ = false;
  bool firstPass_ = true;  // the size bound is checked
  bool extraKnown_ = false;
  std::uint64_t extra_ = 0;  // bytes making every break CR LF would add
  // The first bytes of a line longer than the buffer keeps.
  bool headHeld_ = false;
  std::uint64_t headOffset_ = 0;
  std::string head_;
  // Points LiveCount passed, at the start of each chunk read: the scanner's
  // state there and the line breaks before it.
  struct Checkpoint {
    std::uint64_t offset, second, crCarry, lines;
  };
  std::vector<Checkpoint> checkpoints_;
};

// A walk with no state of its own.
struct NoState {};

template <class F>
bool LineStream::Each(F&& f) {
  NoState none;
  return Walk<false>([&](std::string_view line, NoState&) { return f(line); }, none);
}

template <class F>
bool LineStream::EveryOtherLine(F&& f) {
  NoState none;
  return Walk<true>([&](std::string_view line, NoState&) { return f(line); }, none);
}

template <class S, class F>
bool LineStream::EveryOtherLine(S& state, F&& f) {
  return Walk<true>(f, state);
}

template <bool kSkipOdd, class F, class S>
bool LineStream::Walk(F&& f, S& state) {
  // The caller's state is kept here, where it can live in a register, and
  // handed back on leaving.
  S st = state;
  // The walk runs on locals the compiler keeps in registers; the members
  // are brought up to date around the scans and on leaving.
  const char* const buf = buf_.get();
  const std::uint32_t* const pos = pos_.get();
  std::size_t next = next_, count = count_, start = start_, end = end_;
  bool prevCr = prevCr_, head = headHeld_;
  bool skip = false;
  for (;;) {
    std::size_t stop;
    if (next != count) {
      stop = pos[next++];
    } else {
      start_ = start;
      prevCr_ = prevCr;
      headHeld_ = head;
      const bool more = ScanBatch();
      next = next_;
      count = count_;
      start = start_;
      end = end_;
      head = headHeld_;
      if (more) continue;
      if (lastGiven_) {
        state = st;
        return false;
      }
      lastGiven_ = true;
      stop = end;
    }
    if (kSkipOdd) {
      // Every other line is only passed over.
      skip = !skip;
      if (!skip) {
        head = false;
        if (stop < end) {
          prevCr = buf[stop] == '\r';
          start = stop + 1;
        }
        continue;
      }
    }
    // The line runs from its start to the break at `stop`.
    const char* p;
    std::size_t len;
    if (head) [[unlikely]] {
      p = head_.data();
      len = head_.size();
      head = false;
    } else {
      p = buf + start;
      len = stop - start;
    }
    // The LF of a CR LF break starts the piece after the CR.
    if (prevCr && len != 0 && *p == '\n') {
      ++p;
      --len;
    }
    if (stop < end) {
      prevCr = buf[stop] == '\r';
      start = stop + 1;
    }
    if (!f(std::string_view(p, len < LineList::kMaxLineRead ? len : LineList::kMaxLineRead), st)) {
      state = st;
      next_ = next;
      start_ = start;
      prevCr_ = prevCr;
      headHeld_ = head;
      return true;
    }
    if (kSkipOdd && next != count) [[likely]] {
      // The line passed over, when its break is already listed: only its
      // end is needed, so it costs no turn of the loop.
      stop = pos[next++];
      skip = false;
      if (stop < end) {
        prevCr = buf[stop] == '\r';
        start = stop + 1;
      }
    }
  }
}

}  // namespace mirufe
