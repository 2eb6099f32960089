// The dictionary she ships with, and the persona pack that can be added
// after it, read the way her lookup reads them: every prompt, typed as it
// stands, reaches its own reply.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/random.h"
#include "conversation/lookup.h"
#include "idle/rank.h"
#include "linefiles/linestream.h"
#include "support/world.h"
#include "tools/mirufe_dict/check.h"
#include "tools/mirufe_dict/exchange.h"

namespace mirufe::testing {
namespace {

std::string Source(const char* name) { return ReadFile(std::string(MIRUFE_SOURCE_DIR) + "/" + name); }

// The prompt lines of a CP932 dictionary with CR LF breaks.
std::vector<std::string> PromptsOf(const std::string& bytes) {
  std::vector<std::string> prompts;
  std::size_t at = 0;
  for (bool prompt = true; at < bytes.size(); prompt = !prompt) {
    const std::size_t end = bytes.find(kCRLF, at);
    const std::size_t stop = end == std::string::npos ? bytes.size() : end;
    if (prompt) prompts.push_back(bytes.substr(at, stop - at));
    at = stop + kCRLF.size();
  }
  return prompts;
}

// The prompts of the pack: its text as import reads it, which must take it
// whole as pairs to add.
std::vector<std::string> PackPrompts() {
  const dict::ParsedSource pack = dict::ParseSource(Source("resources/persona-pack.tsv"), dict::Layout::kPairs, true);
  for (const dict::SourceMessage& e : pack.errors) ADD_FAILURE() << "persona-pack.tsv:" << e.line << ": " << e.text;
  EXPECT_GT(pack.lines, 0u);
  return PromptsOf(pack.text);
}

// A dictionary of these prompts whose k-th reply reads "#k", so the pair
// that answered can be told even where two replies read alike.
struct Numbered {
  explicit Numbered(const std::vector<std::string>& prompts) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < prompts.size(); ++k) {
      lines.push_back(prompts[k]);
      lines.push_back("#" + std::to_string(k));
    }
    WriteFile("data.txt", Lines(lines));
  }
  // The pair that answers `input`, or -1 when she would ask to be taught.
  int Answer(const std::string& input, Boke mode, std::uint32_t second) const {
    Random random;
    random.Reseed(second);
    LineStream stream("data.txt");
    const Reply r = FindReply(stream, input, mode, random);
    return r.found ? std::stoi(r.line.substr(1)) : -1;
  }
  TempDir dir;
};

// Without boke a prompt is caught when an earlier one equals it or it with
// one 。, ！ or ？ added (the prompt match): typed as it stands it would get
// the earlier reply. The pack is added after the starters, so it is read
// after them.
TEST(Starters, NoPromptCaughtByAnEarlierOneWithoutBoke) {
  std::vector<std::string> prompts = PromptsOf(Source("resources/data.txt"));
  const std::size_t starters = prompts.size();
  ASSERT_GT(starters, 5u);
  for (const std::string& p : PackPrompts()) prompts.push_back(p);
  const Numbered dictionary(prompts);
  for (std::size_t k = 0; k < prompts.size(); ++k) {
    EXPECT_EQ(dictionary.Answer(prompts[k], Boke::None, 1), static_cast<int>(k))
        << (k < starters ? "starter" : "pack") << " prompt " << k << " is answered by another";
  }
}

// In ボケてる the input is not extended, so only an equal earlier prompt
// takes it every time; each earlier prompt sharing enough of its bytes has
// a small chance at every Talk. A starter prompt typed as it stands must get
// its own reply at nearly every Talk: none may sit behind prompts so like it
// that they take it often.
TEST(Starters, EachPromptMostlyGetsItsOwnReplyInMildBoke) {
  const std::vector<std::string> prompts = PromptsOf(Source("resources/data.txt"));
  const Numbered dictionary(prompts);
  constexpr int kSeconds = 200;
  for (std::size_t k = 0; k < prompts.size(); ++k) {
    int own = 0;
    for (int s = 1; s <= kSeconds; ++s) own += dictionary.Answer(prompts[k], Boke::Mild, s) == static_cast<int>(k);
    EXPECT_GE(own, kSeconds * 85 / 100) << "starter prompt " << k << " gets its own reply in " << own << " of "
                                        << kSeconds << " Talks";
  }
}

// The starters leave her room to grow: ten ranks above where she starts.
TEST(Starters, StartAtALowRank) {
  const dict::CheckResult r = dict::CheckBytes(Source("resources/data.txt"), dict::Layout::kPairs);
  const std::string_view rank = RankText(r.liveLines);
  EXPECT_TRUE(rank == sj("ＲＡＮＫ：　ねこ級") || rank == sj("ＲＡＮＫ：　いぬ級")) << r.liveLines << " live lines";
}

}  // namespace
}  // namespace mirufe::testing
