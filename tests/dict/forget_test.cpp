// forget: a pair learned by mistake taken out through her save, the rest of
// the file kept line for line.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linefiles/linelist.h"
#include "run.h"
#include "support/world.h"
#include "tools/mirufe_dict/forget.h"

namespace mirufe::testing {
namespace {

using dict::Forget;
using dict::ForgetResult;
using dict::Layout;

TEST(Forget, TakesOutEveryPairWithThatPromptExactly) {
  const std::string x = sj("こんにちは"), xm = sj("こんにちは。");
  const struct {
    const char* name;
    std::string bytes;
    std::string prompt;
    Layout layout;
    std::string text;                  // after; "" when nothing is taken out
    std::vector<std::size_t> gone;     // lines of the prompts taken out
    std::vector<std::size_t> still;    // prompts still answering, lines after
  } cases[] = {
      {"the last pair taught", Lines({"a", "b", x, "oops"}), x, Layout::kPairs, Lines({"a", "b"}), {3}, {}},
      {"every pair of that prompt", Lines({x, "1", "a", "b", x, "2"}), x, Layout::kPairs, Lines({"a", "b"}), {1, 5}, {}},
      // Only the prompt: a reply with that text stays, so does 「こんにちは。」,
      // which still answers the input, and is named at its new line.
      {"a reply of that text stays", Lines({"q", x, xm, "r", x, "s"}), x, Layout::kPairs, Lines({"q", x, xm, "r"}),
       {5}, {3}},
      {"no such prompt", Lines({xm, "r"}), x, Layout::kPairs, "", {}, {1}},
      // A last prompt without its reply goes alone; breaks become CR LF,
      // a missing final break stays missing.
      {"a last prompt alone", "a\nb\n" + x, x, Layout::kPairs, "a\r\nb\r\n", {3}, {}},
      {"no final break", "p\r\nr\r\n" + x + "\r\nz", x, Layout::kPairs, "p\r\nr\r\n", {3}, {}},
      // What she does not read is not looked at.
      {"after an empty line", Lines({"a", "b", "", x, "r"}), x, Layout::kPairs, "", {}, {}},
      {"a monologue line", Lines({"a", x, "b", x}), x, Layout::kLines, Lines({"a", "b"}), {2, 4}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ForgetResult r = Forget(c.bytes, c.prompt, c.layout);
    std::vector<std::size_t> gone, still;
    for (const auto& g : r.gone) gone.push_back(g.line);
    for (const auto& s : r.stillAnswering) still.push_back(s.line);
    EXPECT_EQ(gone, c.gone);
    EXPECT_EQ(still, c.still);
    if (!c.gone.empty()) {
      EXPECT_EQ(r.text, c.text);
    }
  }
}

Ran Dict(const std::vector<std::string>& args, const RunOptions& o = {}) { return RunProgram(MIRUFE_DICT_PROGRAM, args, o); }

TEST(Forget, TheProgramSavesAndTellsWhatWent) {
  World w;
  WriteFile("data.txt", Lines({sj("元気？"), sj("うん！")}));
  // A slip: 「占い」 taught as the answer to 「今日は？」.
  AskQuestion(w.f(), sj("今日は？"));
  w.f().inputLine.Text = sj("占い");
  w.Run([&] { w.f().Teach(); });
  ASSERT_EQ(ReadFile("data.txt"), Lines({sj("元気？"), sj("うん！"), sj("今日は？"), sj("占い")}));
  Ran r = Dict({"forget", "今日は？", "data.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string before = Lines({sj("元気？"), sj("うん！"), sj("今日は？"), sj("占い")});
  EXPECT_TRUE(r.out.starts_with("data.txt:3:1: forgot 「今日は？」, answered 「占い」\n"
                                "data.txt: the file as it was is kept as data.txt.")) << r.out;
  EXPECT_EQ(ReadFile("data.txt"), Lines({sj("元気？"), sj("うん！")}));
  // The copy kept is the file as it was.
  const std::string kept = r.out.substr(r.out.find("kept as ") + 8, std::string("data.txt.20261215-140322~").size());
  EXPECT_EQ(ReadFile(kept), before);
  // She asks again.
  w.f().inputLine.Text = sj("今日は？");
  w.Run([&] { w.f().Talk(); });
  EXPECT_TRUE(w.f().teachButton.Enabled);

  // Nothing to take out: a refusal, the file untouched; what still answers
  // in no-boke mode is named.
  r = Dict({"forget", "元気", "data.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "data.txt: no prompt is 「元気」; nothing written\n"
            "data.txt:1:1: 「元気？」 still answers it in no-boke mode, and is kept\n");
  EXPECT_EQ(ReadFile("data.txt"), Lines({sj("元気？"), sj("うん！")}));
  // Escapes as export writes them, and a backslash as itself.
  WriteFile("kao.txt", Lines({"\\(^o^)/", "yay", "a\tb", "tab"}));
  EXPECT_EQ(Dict({"forget", "\\(^o^)/", "kao.txt"}).status, 0);
  EXPECT_EQ(Dict({"forget", "a\\tb", "kao.txt"}).status, 0);
  EXPECT_EQ(ReadFile("kao.txt"), "");
  // Monologue lines.
  WriteFile("hitori.txt", Lines({sj("ふふっ"), sj("眠い")}));
  r = Dict({"forget", "--monologue", "眠い", "hitori.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("hitori.txt"), Lines({sj("ふふっ")}));
  // Trouble: no file, a read-only file (as an unprivileged user), usage.
  r = Dict({"forget", "x", "missing.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "missing.txt cannot be read")) << r.err;
  WriteFile("locked.txt", Lines({"x", "y"}));
  ::chmod("locked.txt", 0444);
  r = Dict({"forget", "x", "locked.txt"}, {.env = {}, .in = "", .asNobody = true});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "locked.txt cannot be created or replaced")) << r.err;
  EXPECT_EQ(ReadFile("locked.txt"), Lines({"x", "y"}));
  EXPECT_EQ(Dict({"forget"}).status, 2);
  EXPECT_EQ(Dict({"forget", "\\e", "data.txt"}).status, 2);
  EXPECT_EQ(Dict({"forget", "😀", "data.txt"}).status, 2);
}

}  // namespace
}  // namespace mirufe::testing
