#pragma once
// When a prompt line answers an input in the strict walk: the line is the
// input itself, or the input and one full-width 。, ！ or ？. One table for
// the rule on its own and for Talk, which must agree with it.
#include <string>
#include <vector>

#include "support/world.h"

namespace mirufe::testing {

struct PromptMatchRow {
  const char* what;
  std::string input, line;  // CP932
  bool match;
};

inline std::vector<PromptMatchRow> PromptMatchRows() {
  using namespace std::string_literals;
  const std::string w = sj("こんにちは");
  return {
      {"the same text", w, w, true},
      {"and 。", w, w + sj("。"), true},
      {"and ！", w, w + sj("！"), true},
      {"and ？", w, w + sj("？"), true},
      {"and a half-width !", w, w + "!", false},
      {"and two marks", w, w + sj("。。"), false},
      {"a space before", w, " " + w, false},
      {"a space after", w, w + " ", false},
      {"the mark on the input, not the line", w + sj("。"), w, false},
      {"the line shorter", w, sj("こんにち"), false},
      {"the last character replaced by 。", w, sj("こんにち。"), false},
      {"a different full-width mark", w, w + "\x81\x43", false},
      {"NUL bytes, the same", "a\0b"s, "a\0b"s, true},
      {"NUL bytes, different after", "a\0b"s, "a\0c"s, false},
  };
}

}  // namespace mirufe::testing
