// mirufe-talk, run as the shell runs it: her answer as her window gives it,
// in the terminal's encoding; her built-in words told, never carried out;
// its data folder; its exit statuses.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/random.h"
#include "conversation/words.h"
#include "encoding/charset.h"
#include "run.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

const std::vector<std::string> kUtf8 = {"LC_ALL=C.UTF-8"};

Ran Talk(const std::vector<std::string>& args, RunOptions o = {}) {
  if (o.env.empty()) o.env = kUtf8;
  return RunProgram(MIRUFE_TALK_PROGRAM, args, o);
}

std::string Utf8(std::string_view cp932) { return *Cp932ToUtf8(cp932); }

const std::vector<std::string> kPairs = {
    "こんにちは", "はーい、こんにちは！", "こんばんは", "こんばんは～。", "おはよう。", "おはよ～",
    "元気？",     "元気だよ。",           "好きな食べ物は？", "ケーキ！"};

std::string Dictionary() {
  std::vector<std::string> lines;
  for (const std::string& l : kPairs) lines.push_back(sj(l));
  return Lines(lines);
}

// Her window and mirufe-talk give the same answer for the same second.
TEST(TalkProgram, AnswersAsHerWindowDoes) {
  World w;
  WriteFile("data.txt", Dictionary());
  const struct {
    int radio;
    const char* mode;
  } modes[] = {{1, "strong"}, {2, "mild"}, {3, "none"}};
  for (const auto& m : modes) {
    for (const char* input : {"こんにちは", "こんばんわ", "おはよう", "好きな食べ物", "ねえねえ"}) {
      for (const int seed : {1, 2, 7, 1000}) {
        SCOPED_TRACE(std::string(m.mode) + " " + input + " " + std::to_string(seed));
        SetMode(w.f(), m.radio);
        w.clock.seconds = seed;
        w.f().inputLine.Text = sj(input);
        w.Run([&] { w.f().Talk(); });
        const bool asked = w.f().teachButton.Enabled;
        const std::string said = Utf8(w.f().speech.Caption);
        if (asked) w.Run([&] { w.f().DontTeach(); });
        const Ran r = Talk({"--mode", m.mode, "--seed", std::to_string(seed), "data.txt", input});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, asked ? "(she does not know: she would ask to be taught)\n" : said + "\n");
      }
    }
  }
  ASSERT_TRUE(w.report.messages.empty());
}

// Her words come out in the terminal's encoding: UTF-8 where the locale
// says so or names none; the stored bytes only when asked for.
TEST(TalkProgram, PrintsInTheTerminalsEncoding) {
  TempDir dir;
  WriteFile("data.txt", Dictionary());
  for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C", "LC_ALL=POSIX"}) {
    const Ran r = Talk({"--mode", "none", "data.txt", "元気"}, {.env = {locale}, .in = "", .asNobody = false});
    EXPECT_EQ(r.status, 0) << locale << r.err;
    EXPECT_EQ(r.out, "元気だよ。\n") << locale;
  }
  Ran r = Talk({"--raw", "--mode", "none", "data.txt", "元気"});
  EXPECT_EQ(r.out, sj("元気だよ。") + "\n");
  // What the user typed must fit her file.
  r = Talk({"data.txt", "元気😀"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "TEXT holds a character that CP932 cannot store")) << r.err;
}

// A built-in word is told, with her own words, and nothing is done: no
// dictionary is read (there is none here), no power request can be made.
TEST(TalkProgram, TellsWhatABuiltInWordWouldDo) {
  TempDir dir;
  Random random;
  random.Reseed(7);
  const std::string fortune = Utf8(FortuneText(random.Draw() % 10));
  const struct {
    const char* text;
    std::string told;
  } words[] = {
      {"終了", "(a built-in word: she would say 「また遊んでねぇ～。」 and close her window)"},
      {"何時？", "(a built-in word: she would tell the time)"},
      {"隠れろ", "(a built-in word: she would say 「え！？」 and hide for two minutes)"},
      {"リセット", "(a built-in word: she would ask the computer to restart)"},
      {"電源を切る", "(a built-in word: she would ask the computer to switch off)"},
      {"占い", "(a built-in word: she would tell this fortune: 「" + fortune + "」)"},
      {"", "(nothing typed: she would say 「聞こえませんよぉ。」)"},
  };
  for (const auto& w : words) {
    const Ran r = Talk({"--seed", "7", "missing.txt", w.text});
    EXPECT_EQ(r.status, 0) << w.text << r.err;
    EXPECT_EQ(r.out, w.told + "\n");
  }
  // Only the whole input is a word.
  WriteFile("data.txt", Dictionary());
  const Ran r = Talk({"--mode", "none", "data.txt", "リセット。"});
  EXPECT_EQ(r.out, "(she does not know: she would ask to be taught)\n");
}

// Without FILE she answers from her data folder, as her window would.
TEST(TalkProgram, FileDefaultsToHerDataFolder) {
  TempDir dir;
  ::mkdir("xdg", 0777);
  ::mkdir("xdg/mirufe", 0777);
  WriteFile("xdg/mirufe/data.txt", Lines({sj("元気？"), sj("XDG")}));
  ::mkdir("home", 0777);
  ::mkdir("home/.local", 0777);
  ::mkdir("home/.local/share", 0777);
  ::mkdir("home/.local/share/mirufe", 0777);
  WriteFile("home/.local/share/mirufe/data.txt", Lines({sj("元気？"), sj("HOME")}));
  WriteFile("data.txt", Lines({sj("元気？"), sj("here")}));  // never read by default
  const std::string home = "HOME=" + dir.path() + "/home";
  const struct {
    std::vector<std::string> env;
    std::string out;
  } cases[] = {
      {{"XDG_DATA_HOME=" + dir.path() + "/xdg", home}, "XDG\n"},
      {{"XDG_DATA_HOME", home}, "HOME\n"},
      {{"XDG_DATA_HOME=", home}, "HOME\n"},
      {{"XDG_DATA_HOME=xdg", home}, "HOME\n"},  // relative: ignored
  };
  for (const auto& c : cases) {
    std::vector<std::string> env = kUtf8;
    env.insert(env.end(), c.env.begin(), c.env.end());
    const Ran r = Talk({"--mode", "none", "元気"}, {.env = env, .in = "", .asNobody = false});
    EXPECT_EQ(r.status, 0) << c.env[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.env[0];
  }
  const Ran r = Talk({"元気"}, {.env = {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + dir.path() + "/none"}, .in = "", .asNobody = false});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, dir.path() + "/none/mirufe/data.txt does not exist")) << r.err;
}

TEST(TalkProgram, ExitStatusesAndMessages) {
  TempDir dir;
  WriteFile("data.txt", Dictionary());
  ::mkdir("folder.txt", 0777);
  WriteFile("locked.txt", Dictionary());
  ::chmod("locked.txt", 0);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
    bool asNobody = false;
  } cases[] = {
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"missing.txt", "元気"}, 2, "mirufe-talk: missing.txt does not exist\n"},
      {{"folder.txt", "元気"}, 1, "mirufe-talk: folder.txt cannot be read"},
      {{"locked.txt", "元気"}, 1, "mirufe-talk: locked.txt cannot be read (Permission denied)", true},
      {{"--mode", "wild", "data.txt", "元気"}, 2, "--mode is none, mild or strong"},
      {{"--seed", "x", "data.txt", "元気"}, 2, "--seed needs a whole number"},
      {{"--frobnicate", "data.txt", "元気"}, 2, "unknown option --frobnicate"},
      {{}, 2, "TEXT is needed"},
      {{"a", "b", "c"}, 2, "too many arguments"},
  };
  for (const auto& c : cases) {
    const Ran r = Talk(c.args, {.env = kUtf8, .in = "", .asNobody = c.asNobody});
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(r.out.starts_with("usage: mirufe-talk") || r.out.starts_with("mirufe-talk ")) << r.out;
    } else {
      EXPECT_TRUE(r.err.starts_with("mirufe-talk: ")) << r.err;
      EXPECT_TRUE(Has(r.err, c.says)) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  // "--" ends the options, so a sentence may start with a dash.
  WriteFile("dash.txt", Lines({"-v", "yes"}));
  EXPECT_EQ(Talk({"--mode", "none", "dash.txt", "--", "-v"}).out, "yes\n");
  EXPECT_EQ(Talk({"--mode", "none", "--", "dash.txt", "-v"}).out, "yes\n");
  // An answer that cannot be written is trouble, not silence.
  const Ran full = RunProgram("/bin/sh", {"-c", std::string("'") + MIRUFE_TALK_PROGRAM + "' data.txt 元気 >/dev/full"},
                       {.env = kUtf8, .in = "", .asNobody = false});
  EXPECT_EQ(full.status, 1);
  EXPECT_TRUE(Has(full.err, "the answer could not be written")) << full.err;
}

}  // namespace
}  // namespace mirufe::testing
