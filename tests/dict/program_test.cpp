// mirufe-dict itself, run as the shell runs it: exit statuses, messages on
// the right stream with file, line and column, the files it writes and the
// ones it must leave alone.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linefiles/linelist.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

struct Ran {
  int status;
  std::string out, err;
};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs mirufe-dict in the current folder; `in` is its standard input.
Ran Dict(const std::vector<std::string>& args, const std::string& in = "") {
  WriteFile(".in", in);
  std::string cmd = Quoted(MIRUFE_DICT_PROGRAM);
  for (const std::string& a : args) cmd += " " + Quoted(a);
  cmd += " <.in >.out 2>.err";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(".out"), ReadFile(".err")};
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Program, HelpAndBadUsage) {
  TempDir dir;
  for (const char* command : {"check", "export", "import", "repair"}) {
    const Ran r = Dict({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.out.rfind(std::string("usage: mirufe-dict ") + command, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(Dict({"--help"}).status, 0);
  EXPECT_TRUE(Has(Dict({"export", "--help"}).out, "\\xHH"));  // the escapes are told
  struct {
    std::vector<std::string> args;
    std::string says;
  } const bad[] = {
      {{}, "usage: mirufe-dict COMMAND"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"check", "--lines"}, "unknown option --lines for check"},
      {{"check", "a.txt", "b.txt"}, "check takes one FILE"},
      {{"import"}, "import needs a SOURCE"},
      {{"export", "-x"}, "unknown option -x"},
  };
  for (const auto& b : bad) {
    const Ran r = Dict(b.args);
    EXPECT_EQ(r.status, 2) << b.says;
    EXPECT_TRUE(Has(r.err, b.says)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(Program, CheckExitsWithWhatItFound) {
  TempDir dir;
  WriteFile("data.txt", Lines({sj("こんにちは"), sj("はーい")}));
  WriteFile("hitori.txt", Lines({sj("ふふっ"), "", sj("眠い")}));
  Ran r = Dict({"check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "data.txt: 2 live lines, 1 pair, rank ＲＡＮＫ：　トカゲ級: no findings\n");
  r = Dict({"check", "--monologue"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "hitori.txt:2:1: an empty line: she stops reading here")) << r.out;
  // A note alone is no finding.
  WriteFile("lf.txt", "a\nb\n");
  r = Dict({"check", "lf.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.out, "lf.txt:1:2: note: 2 line breaks are not CR LF")) << r.out;
  r = Dict({"check", "missing.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "missing.txt cannot be read")) << r.err;
}

TEST(Program, ExportThenImportGivesTheFileBack) {
  TempDir dir;
  const std::string bytes = Lines({sj("こんにちは"), sj("～"), "", "a\tb", "\x82"}) + "x\x80";
  WriteFile("data.txt", bytes);
  const Ran e = Dict({"export"});
  ASSERT_EQ(e.status, 0);
  WriteFile("dict.tsv", e.out);
  Ran i = Dict({"import", "dict.tsv", "copy.txt"});
  EXPECT_EQ(i.status, 0) << i.err;
  // Her next save would write the same: the lone LF after the lead byte's
  // CR is a break, made CR LF.
  EXPECT_EQ(ReadFile("copy.txt"), LineList::FromBytes(bytes).Text());
  // Through a pipe, monologue lines.
  WriteFile("hitori.txt", Lines({"a", "\\", "b"}));
  const Ran l = Dict({"export", "--monologue"});
  i = Dict({"import", "--monologue", "-", "hitori2.txt"}, l.out);
  EXPECT_EQ(i.status, 0) << i.err;
  EXPECT_EQ(ReadFile("hitori2.txt"), ReadFile("hitori.txt"));
}

TEST(Program, ImportRefusesBeforeWritingAnything) {
  TempDir dir;
  WriteFile("data.txt", Lines({"old", "pair"}));
  WriteFile("src.txt", "ok\tfine\nこんにちは\tや😀だ\nq\t\n");
  Ran r = Dict({"import", "--force", "src.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "src.txt:2:8: reply: \"😀\" (U+1F600) cannot be stored in CP932")) << r.err;
  EXPECT_TRUE(Has(r.err, "src.txt:3:3: reply: empty")) << r.err;
  EXPECT_TRUE(Has(r.err, "nothing written to data.txt")) << r.err;
  EXPECT_EQ(ReadFile("data.txt"), Lines({"old", "pair"}));
  // An existing file is replaced only with --force.
  WriteFile("src.txt", "new\tpair\n");
  r = Dict({"import", "src.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "data.txt exists: --force replaces it, --append adds to its end")) << r.err;
  EXPECT_EQ(ReadFile("data.txt"), Lines({"old", "pair"}));
  r = Dict({"import", "src.txt", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "data.txt: wrote 1 pair\n");
  EXPECT_EQ(ReadFile("data.txt"), Lines({"new", "pair"}));
  r = Dict({"import", "--append", "src.txt", "none.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(FileExists("none.txt"));
}

// --append writes what Teach and Monologue write, for files that end in a
// break and for files that do not.
TEST(Program, AppendAddsWhatTeachingAdds) {
  for (const std::string& start : {Lines({"p", "r"}), std::string("p\r\nr"), std::string()}) {
    SCOPED_TRACE(::testing::PrintToString(start));
    World w;
    WriteFile("data.txt", start);
    WriteFile("hitori.txt", start);
    const std::vector<std::pair<std::string, std::string>> pairs = {{"質問", "答え"}, {"二つ目？", "はい。"}};
    for (const auto& [q, a] : pairs) {
      w.f().pendingQuestion.Text = sj(q);
      w.f().inputLine.Text = sj(a);
      w.Run([&] { w.f().Teach(); });
      w.f().inputLine.Text = sj(q);
      w.Run([&] { w.f().Monologue(); });
    }
    ASSERT_TRUE(w.report.messages.empty());
    WriteFile("copy.txt", start);
    WriteFile("hitori-copy.txt", start);
    Ran r = Dict({"import", "--append", "-", "copy.txt"}, "質問\t答え\n二つ目？\tはい。\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("copy.txt"), ReadFile("data.txt"));
    r = Dict({"import", "--append", "--monologue", "-", "hitori-copy.txt"}, "質問\n二つ目？\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("hitori-copy.txt"), ReadFile("hitori.txt"));
  }
}

TEST(Program, AppendRefusesWherePairsWouldBeLost) {
  TempDir dir;
  const std::string gap = Lines({"p", "r", "", "q", "a"});
  WriteFile("data.txt", gap);
  Ran r = Dict({"import", "--append", "-"}, "x\ty\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "data.txt:3:1: an empty line: what is added goes after it")) << r.err;
  EXPECT_EQ(ReadFile("data.txt"), gap);
  WriteFile("data.txt", Lines({"p", "r", "q"}));
  r = Dict({"import", "--append", "-"}, "x\ty\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "data.txt:3:1: an odd number of lines")) << r.err;
  r = Dict({"import", "--append", "--force", "-"}, "x\ty\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("data.txt"), Lines({"p", "r", "q", "x", "y"}));
}

TEST(Program, RepairWritesACopyAndLeavesTheFile) {
  TempDir dir;
  const std::string broken = "こんにちは\nこんにちは～！\n元気？\nうん！\n\n名前は？\nミルフェだよ。\n好きな食べ物は？\n";
  WriteFile("data.txt", broken);
  Ran r = Dict({"repair"});
  EXPECT_EQ(r.status, 1);  // the last prompt still has no reply
  EXPECT_EQ(ReadFile("data.txt"), broken);
  EXPECT_EQ(ReadFile("data.repaired.txt"),
            Lines({sj("こんにちは"), sj("こんにちは～！"), sj("元気？"), sj("うん！"), sj("名前は？"),
                   sj("ミルフェだよ。"), sj("好きな食べ物は？")}));
  EXPECT_TRUE(Has(r.out, "data.txt: repaired into data.repaired.txt; data.txt itself is unchanged")) << r.out;
  EXPECT_TRUE(Has(r.out, "converted from UTF-8 to CP932")) << r.out;
  EXPECT_TRUE(Has(r.out, "data.repaired.txt:7:1: an odd number of lines")) << r.out;
  // A clean result exits 0; a file with nothing to repair is not copied.
  WriteFile("ok.txt", "a\nb\n\nc\nd\n");
  r = Dict({"repair", "ok.txt"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile("ok.repaired.txt"), Lines({"a", "b", "c", "d"}));
  WriteFile("fine.txt", Lines({"a", "b"}));
  r = Dict({"repair", "fine.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.out, "fine.txt: nothing to repair; nothing written")) << r.out;
  EXPECT_FALSE(FileExists("fine.repaired.txt"));
}

}  // namespace
}  // namespace mirufe::testing
