#include "tools/mirufe_dict/forget.h"

#include "conversation/lookup.h"
#include "linefiles/wholelines.h"

namespace mirufe::dict {

ForgetResult Forget(std::string_view bytes, std::string_view prompt, Layout layout) {
  struct Line {
    std::string_view text;
    bool broken;
  };
  std::vector<Line> lines;
  {
    WholeLineStream stream(WholeLineStream::InMemory{}, bytes);
    std::string_view line;
    WholeLineStream::Break after;
    while (stream.Next(line, after)) {
      if (after == WholeLineStream::Break::kEnd && line.empty()) break;
      lines.push_back({line, after != WholeLineStream::Break::kEnd});
    }
  }
  const bool pairs = layout == Layout::kPairs;
  const std::size_t step = pairs ? 2 : 1;
  std::vector<bool> keep(lines.size(), true);
  ForgetResult r;
  for (std::size_t i = 0; i < lines.size() && !lines[i].text.empty(); i += step) {
    const std::string_view text = lines[i].text;
    if (text != prompt) {
      if (pairs && PromptMatch(prompt, text)) r.stillAnswering.push_back({i + 1, std::string(text)});
      continue;
    }
    ForgetResult::Gone g{i + 1, std::string(text), {}, false};
    keep[i] = false;
    if (pairs && i + 1 < lines.size()) {
      g.reply = lines[i + 1].text;
      g.hasReply = true;
      keep[i + 1] = false;
    }
    r.gone.push_back(std::move(g));
  }
  if (r.gone.empty()) return r;
  // The prompts left are named by their lines in the file as it will be.
  for (ForgetResult::Still& still : r.stillAnswering) {
    std::size_t before = 0;
    for (const ForgetResult::Gone& g : r.gone) before += g.line < still.line ? (g.hasReply ? 2 : 1) : 0;
    still.line -= before;
  }
  r.text.reserve(bytes.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!keep[i]) continue;
    r.text += lines[i].text;
    if (lines[i].broken) r.text += "\r\n";
  }
  return r;
}

}  // namespace mirufe::dict
