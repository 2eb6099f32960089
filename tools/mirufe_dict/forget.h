#pragma once
// Undoing a slip without an editor: the pairs she learned for one prompt
// taken out of her dictionary (or a line out of her monologue list), the
// rest of the file kept line for line.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mirufe_dict/check.h"

namespace mirufe::dict {

struct ForgetResult {
  std::string text;  // the file without them, every break CR LF
  struct Gone {
    std::size_t line;  // of the prompt (or the line), from 1
    std::string prompt, reply;  // CP932; reply empty for a monologue line
    bool hasReply = false;
  };
  std::vector<Gone> gone;
  // Prompts left that still answer `prompt` in no-boke mode (「X。」 for X),
  // with their line in the file as it is after (from 1).
  struct Still {
    std::size_t line;
    std::string prompt;
  };
  std::vector<Still> stillAnswering;
};

// Takes out every pair whose prompt line is exactly `prompt` (byte for
// byte, as teaching stored what was typed), among the pairs she reads: up
// to the first empty prompt line. With kLines, every such line before the
// first empty line.
ForgetResult Forget(std::string_view bytes, std::string_view prompt, Layout layout);

}  // namespace mirufe::dict
