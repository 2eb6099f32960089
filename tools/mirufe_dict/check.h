#pragma once
// What in a dictionary or a monologue list makes her behave unexpectedly,
// found in one pass over the file as she reads it.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mirufe::dict {

// data.txt and guest.txt hold pairs (prompt on even lines, reply on odd
// ones); hitori.txt holds lines.
enum class Layout { kPairs, kLines };

struct Finding {
  enum class Kind {
    kStop,         // the empty line where she stops reading
    kEmptyReply,   // an empty reply line before that
    kUtf8,         // the file is UTF-8
    kUtf8Line,     // a line is UTF-8 in a CP932 file
    kNotShiftJis,  // bytes that are no CP932 character
    kOdd,          // the last prompt has no reply
    kLong,         // a line longer than she reads
    kRepeat,       // a prompt that never answers in no-boke mode
    kBreaks,       // breaks other than CR LF (a note)
    kBuiltInReply, // a reply that is one of her built-in words
  };
  Kind kind;
  std::size_t line;    // from 1
  std::size_t column;  // from 1, in characters
  std::string text;    // UTF-8
  bool note = false;
};

struct CheckResult {
  std::size_t lines = 0;      // the empty piece after a final break not counted
  std::size_t liveLines = 0;  // lines before the first empty one
  bool utf8 = false;          // the file is UTF-8 and not CP932
  std::vector<Finding> findings;  // in line order

  // Findings that are not notes.
  std::size_t Problems() const;
  bool Has(Finding::Kind kind) const;
};

// Throws FileError as LineList::Load would.
CheckResult Check(const std::string& fileName, Layout layout);
CheckResult CheckBytes(std::string_view bytes, Layout layout);
// The same with the bytes read on two threads as a large file is read, the
// second thread's own stretch from the first line start the split rule
// finds after byte `near`: for tests, on texts of any size. `firstWaits`:
// the first thread starts once the second is done, which has then taken
// every piece of the first stretch.
CheckResult CheckBytesSplit(std::string_view bytes, Layout layout, std::size_t near, bool firstWaits = false);

// The summary line: live lines, pairs and rank, and the number of findings.
std::string Summary(const CheckResult& result, const std::string& name, Layout layout);
// Each finding as "name:line:column: text", then the summary.
void Print(const CheckResult& result, const std::string& name, Layout layout, std::FILE* out);

}  // namespace mirufe::dict
