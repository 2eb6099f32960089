#pragma once
// The repairs that have one safe answer: a UTF-8 file converted to CP932,
// every break made CR LF, and the empty lines taken out so that what was
// taught after them is read again. Teach writes a pair as two lines after
// whatever the file held, so the lines after an empty line pair up from
// the first of them; an odd line left before an empty line belongs to no
// pair, and is left out and reported rather than guessed at.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mirufe_dict/check.h"
#include "tools/mirufe_dict/exchange.h"

namespace mirufe::dict {

struct RepairResult {
  std::string text;                   // the repaired file
  std::vector<std::string> changes;   // what was done, UTF-8
  std::vector<SourceMessage> leftOut; // lines not taken over, by their line in the file
  std::vector<SourceMessage> refusals;  // characters CP932 cannot store: nothing to write
  bool Changed() const { return !changes.empty() || !leftOut.empty(); }
};

RepairResult Repair(std::string_view bytes, Layout layout);

// Where the repaired copy of a file goes: "data.txt" gives
// "data.repaired.txt", beside it.
std::string RepairedName(const std::string& fileName);

}  // namespace mirufe::dict
