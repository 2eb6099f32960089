// mirufe-dict itself, run as the shell runs it: exit statuses, messages on
// the right stream with file, line and column, the files it writes and the
// ones it must leave alone.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linefiles/folderlock.h"
#include "linefiles/linelist.h"
#include "run.h"
#include "support/child.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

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

constexpr int kSkip = 77;

// Runs mirufe-dict in the current folder from a child that first runs
// `setup` there (a limit, a mount, another user); status kSkip when setup
// returns false. Its output goes to files in `outDir`.
Ran DictAfter(const std::function<bool()>& setup, const std::vector<std::string>& args,
              const std::string& outDir) {
  const std::string out = outDir + "/.out", err = outDir + "/.err";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!setup()) ::_exit(kSkip);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(MIRUFE_DICT_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(MIRUFE_DICT_PROGRAM, argv.data());
    ::_exit(127);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  if (WIFEXITED(raw) && WEXITSTATUS(raw) == kSkip) return {kSkip, "", ""};
  // Killed by a signal: a status no exit gives.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), ReadFile(out), ReadFile(err)};
}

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
  Ran r = Dict({"check", "data.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "data.txt: 2 live lines, 1 pair, rank ＲＡＮＫ：　トカゲ級: no findings\n");
  r = Dict({"check", "--monologue", "hitori.txt"});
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
  const Ran e = Dict({"export", "data.txt"});
  ASSERT_EQ(e.status, 0);
  WriteFile("dict.tsv", e.out);
  Ran i = Dict({"import", "dict.tsv", "copy.txt"});
  EXPECT_EQ(i.status, 0) << i.err;
  // Her next save would write the same: the lone LF after the lead byte's
  // CR is a break, made CR LF.
  EXPECT_EQ(ReadFile("copy.txt"), LineList::FromBytes(bytes).Text());
  // Through a pipe, monologue lines.
  WriteFile("hitori.txt", Lines({"a", "\\", "b"}));
  const Ran l = Dict({"export", "--monologue", "hitori.txt"});
  i = Dict({"import", "--monologue", "-", "hitori2.txt"}, l.out);
  EXPECT_EQ(i.status, 0) << i.err;
  EXPECT_EQ(ReadFile("hitori2.txt"), ReadFile("hitori.txt"));
}

TEST(Program, ImportRefusesBeforeWritingAnything) {
  TempDir dir;
  WriteFile("data.txt", Lines({"old", "pair"}));
  WriteFile("src.txt", "ok\tfine\nこんにちは\tや😀だ\nq\t\n");
  Ran r = Dict({"import", "--force", "src.txt", "data.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "src.txt:2:8: reply: \"😀\" (U+1F600) cannot be stored in CP932")) << r.err;
  EXPECT_TRUE(Has(r.err, "src.txt:3:3: reply: empty")) << r.err;
  EXPECT_TRUE(Has(r.err, "nothing written to data.txt")) << r.err;
  EXPECT_EQ(ReadFile("data.txt"), Lines({"old", "pair"}));
  // An existing file is replaced only with --force.
  WriteFile("src.txt", "new\tpair\n");
  r = Dict({"import", "src.txt", "data.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "data.txt exists: --force replaces it, --append adds to its end")) << r.err;
  EXPECT_EQ(ReadFile("data.txt"), Lines({"old", "pair"}));
  r = Dict({"import", "src.txt", "data.txt", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("data.txt: wrote 1 pair; the file it replaced is kept as data.txt.")) << r.out;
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
      AskQuestion(w.f(), sj(q));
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
  Ran r = Dict({"import", "--append", "-", "data.txt"}, "x\ty\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "data.txt:3:1: an empty line: what is added goes after it")) << r.err;
  EXPECT_EQ(ReadFile("data.txt"), gap);
  WriteFile("data.txt", Lines({"p", "r", "q"}));
  r = Dict({"import", "--append", "-", "data.txt"}, "x\ty\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "data.txt:3:1: an odd number of lines")) << r.err;
  r = Dict({"import", "--append", "--force", "-", "data.txt"}, "x\ty\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("data.txt"), Lines({"p", "r", "q", "x", "y"}));
}

TEST(Program, RepairWritesACopyAndLeavesTheFile) {
  TempDir dir;
  const std::string broken = "こんにちは\nこんにちは～！\n元気？\nうん！\n\n名前は？\nミルフェだよ。\n好きな食べ物は？\n";
  WriteFile("data.txt", broken);
  Ran r = Dict({"repair", "data.txt"});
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

// Past the file-size limit (ulimit -f) a write fails like any other: the
// program is not killed, says what happened, leaves no copy of its own
// behind, and the file it would have replaced holds its old text.
TEST(Program, AFileSizeLimitIsAWriteErrorLikeAnyOther) {
  TempDir dir;
  const std::string old = Lines({"old", "pair"});
  std::string big;
  for (int i = 0; big.size() < 64 * 1024; ++i) big += "q" + std::to_string(i) + "\ta" + std::to_string(i) + "\n";
  WriteFile("src.txt", big);
  WriteFile("broken.txt", "p\n" + std::string(64 * 1024, 'x') + "\n\nq\na\n");  // repaired, it is as large
  std::filesystem::create_directory("logs");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string file;  // what it would have replaced, or made
  };
  const Row rows[] = {
      {"import --force", {"import", "--force", "src.txt", "data.txt"}, "data.txt"},
      {"repair", {"repair", "broken.txt"}, "broken.repaired.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile("data.txt", old);
    WriteFile("broken.repaired.txt", old);
    const auto entries = Entries();
    const Ran r = DictAfter(
        [] {
          const rlimit lim{16 * 1024, RLIM_INFINITY};
          return ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
        },
        row.args, dir.path() + "/logs");
    ASSERT_NE(r.status, kSkip);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(Has(r.err, row.file + " could not be written")) << r.err;
    EXPECT_TRUE(Has(r.err, "File too large")) << r.err;
    EXPECT_EQ(ReadFile(row.file), old);
    EXPECT_EQ(Entries(), entries);
  }
}

// import --force where the file must be written where it lies (a folder the
// user may not create files in) on a full disk: nothing of the new text
// that does not fit overwrites the old, and what it says is so. (No copy of
// the old file can be kept in such a folder: --no-backup.)
TEST(Program, ImportOnAFullDiskInPlaceLeavesTheOldFile) {
  TempDir dir;
  std::filesystem::create_directory("disk");
  std::string old;
  for (int i = 0; i < 200; ++i) old += "prompt" + std::to_string(i) + "\nreply" + std::to_string(i) + "\n";
  std::string src;
  for (int i = 0; i < 400; ++i) src += "new" + std::to_string(i) + "\tpair" + std::to_string(i) + "\n";
  WriteFile("src.txt", src);
  ::chmod("src.txt", 0644);
  const std::string here = dir.path();
  const auto skipped = InChild([&](Checks& c) {
    const char* why = "needs root and a private tmpfs mount, to be another user on a full disk";
    if (!MountSmallDisk("disk", "size=64k") || ::chdir("disk") != 0) c.Skip(why);
    WriteFile("data.txt", old);
    if (::chown("data.txt", kNobody, kNobody) != 0) c.Skip(why);
    const std::string block(4096, 'x');
    const int fd = ::open("filler", O_WRONLY | O_CREAT, 0644);
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    if (::chmod(".", 0555) != 0) c.Skip(why);
    const Ran r = DictAfter([] { return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; },
                            {"import", "--force", "--no-backup", here + "/src.txt", "data.txt"}, here);
    if (r.status == kSkip) c.Skip(why);
    std::fprintf(stderr, "status %d: %s", r.status, r.err.c_str());
    CHECK_EQ(c, r.status, 2);
    CHECK(c, Has(r.err, "data.txt could not be written") && Has(r.err, "No space left on device"));
    CHECK(c, Has(r.err, "it is unchanged"));
    CHECK_EQ(c, ReadFile("data.txt"), old);
  });
  if (skipped) GTEST_SKIP() << *skipped;
}

// Messages that say what is so: onto a folder --append says it is a folder;
// a report that cannot be written is an error, not findings lost; repair
// will not write its copy over the file it repairs.
TEST(Program, MessagesSayWhatIsSo) {
  TempDir dir;
  std::filesystem::create_directory("folder");
  Ran r = Dict({"import", "--append", "-", "folder"}, "x\ty\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(Has(r.err, "does not exist")) << r.err;
  EXPECT_TRUE(Has(r.err, "folder is a folder")) << r.err;

  ::mkfifo("pipe.txt", 0666);
  r = Dict({"import", "--force", "-", "pipe.txt"}, "x\ty\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "pipe.txt cannot be created or replaced (it is not a regular file)")) << r.err;

  WriteFile("data.txt", Lines({"p", "r", "", "q", "a"}));
  const std::string cmd = Quoted(MIRUFE_DICT_PROGRAM) + " check data.txt >/dev/full 2>.err";
  const int raw = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  EXPECT_TRUE(Has(ReadFile(".err"), "No space left on device")) << ReadFile(".err");

  const std::string broken = "p\nr\n\nq\na\n";
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
    WriteFile("data.txt", broken);
    std::filesystem::remove("data.repaired.txt");
    ASSERT_EQ(hard ? ::link("data.txt", "data.repaired.txt") : ::symlink("data.txt", "data.repaired.txt"), 0);
    r = Dict({"repair", "data.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "data.repaired.txt is data.txt itself")) << r.err;
    EXPECT_EQ(ReadFile("data.txt"), broken);
  }
}

// Her window adds to data.txt whenever she is taught; a rewrite that read
// the file before and saved after would drop that pair. While she holds her
// folder, nothing that rewrites a file there writes anything.
TEST(Program, RewritesWaitForHerWindowToClose) {
  World w;
  const std::string data = Lines({"p", "r", "q", "s"});
  WriteFile("data.txt", data);
  const struct {
    std::vector<std::string> args;
    std::string in;
  } rewrites[] = {
      {{"forget", "p", "data.txt"}, ""},
      {{"import", "--force", "-", "data.txt"}, "a\tb\n"},
      {{"import", "--append", "-", "data.txt"}, "a\tb\n"},
  };
  const std::set<std::string> files = {"data.txt", ".in", ".out", ".err"};
  {
    FolderLock her;
    ASSERT_EQ(her.TryLock("."), FolderLock::Result::kHeld);
    for (const auto& c : rewrites) {
      SCOPED_TRACE(c.args[0] + " " + c.args[1]);
      const Ran r = Dict(c.args, c.in);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(Has(r.err, "mirufe is running in .")) << r.err;
      EXPECT_TRUE(Has(r.err, "nothing written to data.txt")) << r.err;
      EXPECT_EQ(ReadFile("data.txt"), data);
      EXPECT_EQ(Entries(), files);  // no copy kept either
    }
    // Reading goes on beside her.
    EXPECT_EQ(Dict({"check", "data.txt"}).status, 0);
  }
  // She has closed: the same rewrite goes ahead.
  const Ran r = Dict({"forget", "--no-backup", "p", "data.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("data.txt"), Lines({"q", "s"}));
}

}  // namespace
}  // namespace mirufe::testing
