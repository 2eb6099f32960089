#pragma once
// Her rules read as plainly as possible, one character or one line at a
// time, for the tests and the fuzzer to hold the fast code to. Header only
// and free of the test framework, so the fuzz target can use it too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/form.h"
#include "encoding/shiftjis.h"
#include "generated/texts.h"
#include "linefiles/linelist.h"

namespace mirufe::reference {

// The lines of a text: scan by character, a lead byte takes the next byte
// whatever it is, CR LF, CR or LF ends a line. The piece after the last
// break is included (empty when the text ends in a break).
inline std::vector<std::string> Pieces(std::string_view b) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < b.size();) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (IsLeadByte(c) && i + 1 < b.size()) {
      pieces.back().append(b.substr(i, 2));
      i += 2;
    } else if (c == '\r') {
      pieces.emplace_back();
      i += (i + 1 < b.size() && b[i + 1] == '\n') ? 2 : 1;
    } else if (c == '\n') {
      pieces.emplace_back();
      ++i;
    } else {
      pieces.back() += static_cast<char>(c);
      ++i;
    }
  }
  return pieces;
}

inline std::string JoinCrLf(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += pieces[i];
  }
  return out;
}

// The text with every break made CR LF.
inline std::string Normalise(std::string_view b) { return JoinCrLf(Pieces(b)); }

// Append on a text's bytes: s and then CR LF after an empty text or one
// whose last two bytes are CR LF, else CR LF and then s.
inline std::string Append(std::string text, std::string_view s) {
  const bool endsInBreak = text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
  if (text.empty() || endsInBreak) {
    text.append(s);
    text += "\r\n";
  } else {
    text += "\r\n";
    text.append(s);
  }
  return text;
}

inline bool PromptMatch(std::string_view in, std::string_view line) {
  const std::string i(in);
  return line == i || line == i + std::string(texts::kMarkMaru) ||
         line == i + std::string(texts::kMarkExclaim) || line == i + std::string(texts::kMarkQuestion);
}

// How many two-byte windows a and b share at the same place; the window at
// the last byte of both is that byte alone.
inline std::int64_t Windows(std::string_view a, std::string_view b) {
  std::int64_t count = 0;
  for (std::size_t j = 0; j < a.size() && j < b.size(); ++j) {
    const bool lastOfBoth = j + 1 == a.size() && j + 1 == b.size();
    const bool nextBoth = j + 1 < a.size() && j + 1 < b.size();
    if (a[j] == b[j] && (lastOfBoth || (nextBoth && a[j + 1] == b[j + 1]))) ++count;
  }
  return count;
}

struct TalkOutcome {
  bool found = false;
  std::string reply;
  std::uint32_t state = 0;  // the generator's after the walk
};

// Talk's walk over a loaded list. mode: 1 strong, 2 mild, 3 no boke (the
// boke radio buttons); seed: the calendar second the walk reseeds from.
inline TalkOutcome Talk(const LineList& list, std::string_view input, int mode, std::int64_t seed) {
  Random random;
  random.Reseed(static_cast<std::uint32_t>(seed));
  TalkOutcome out;
  std::int64_t counter = 0;
  for (std::size_t r = 0;; r += 2) {
    const std::string_view prompt = list.ReadLine(r);
    if (prompt.empty()) break;
    bool accept = false;
    if (mode == 3) {
      accept = PromptMatch(input, prompt);
    } else {
      counter += Windows(input, prompt);
      const int d = random.Draw() % (mode == 1 ? 30 : 200);
      const std::int64_t len = static_cast<std::int64_t>(prompt.size());
      std::int64_t threshold;
      if (mode == 1) {
        threshold = d <= 2 ? 0 : d == 3 ? 8 * len / 10 : len;
      } else {
        threshold = d <= 3 ? (7 * len - 1) / 10 : prompt == input ? len : 100 * len;
      }
      accept = counter >= threshold;
    }
    if (accept) {
      out.found = true;
      out.reply = std::string(list.ReadLine(r + 1));
      break;
    }
  }
  out.state = random.State();
  return out;
}

}  // namespace mirufe::reference
