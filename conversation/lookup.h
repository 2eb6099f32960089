#pragma once
// The dialogue rules, apart from any window: how she finds a reply in her
// dictionary in each boke mode, how the guest conversation looks a question
// up, and when a line answers an input.
//
// What it does: walks a LineStream it is given, with the input, the mode
// and the random generator it is given, and returns what it found.
// What it does not: it knows no form, no timer and no file name; it opens no
// file and shows nothing. The only texts it knows are the three endings a
// prompt may add to an input (PromptMatch). The handlers (talk.cpp,
// guest.cpp) and the command-line tools, the fuzzer and the benchmarks all
// call it the same way.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/random.h"
#include "linefiles/linestream.h"

namespace mirufe {

// How airheaded her lookup is: strictly by prompt match, or by equal byte
// windows against a threshold that a draw loosens now and then.
enum class Boke { None, Strong, Mild };

// Whether `line` answers `input`: it equals the input, or the input followed
// by one full-width "。", "！" or "？". Byte for byte; nothing is trimmed, and
// only the input is ever extended.
bool PromptMatch(std::string_view input, std::string_view line);

// What Talk's lookup found: whether a prompt line answered, and its reply
// line (empty when the prompt was the last line).
struct Reply {
  bool found = false;
  std::string line;
};

// Talk's lookup of a non-empty input: walks the prompt lines 0, 2, 4 … of
// a fresh stream until one is accepted or one reads as empty. In the boke
// modes each prompt line compared takes one draw from `random`. Reads the
// stream to its end, so every error a whole read would give is thrown
// before anything is returned; `random` is changed only on success.
Reply FindReply(LineStream& dictionary, std::string_view input, Boke mode, Random& random);

// The guest conversation's lookup on a fresh stream: the line after the
// first live line, prompt or reply alike, that answers the question; nullopt
// when no live line does. The answer is empty when the match is the last
// live line. Does not read on past what it needs: call Finish() on the
// stream before acting on the answer.
std::optional<std::string> FindLineByLine(LineStream& stream, std::string_view question);

}  // namespace mirufe
