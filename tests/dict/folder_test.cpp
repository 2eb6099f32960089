// mirufe-dict without FILE works on her data folder and names the whole
// path; import makes no file in whatever folder the user stands in, and
// keeps the file it replaces.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run.h"
#include "support/child.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

Ran Dict(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& in = "") {
  return RunProgram(MIRUFE_DICT_PROGRAM, args, {.env = env, .in = in, .asNobody = false});
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}

TEST(DataFolder, EveryCommandWorksOnItByDefault) {
  TempDir dir;
  ::mkdir("home", 0777);
  ::mkdir("xdg", 0777);
  ::mkdir("xdg/mirufe", 0777);
  const std::string folder = dir.path() + "/xdg/mirufe";
  const std::vector<std::string> env = {"HOME=" + dir.path() + "/home", "XDG_DATA_HOME=" + dir.path() + "/xdg"};
  WriteFile("xdg/mirufe/data.txt", Lines({sj("元気？"), sj("うん！")}));
  WriteFile("xdg/mirufe/hitori.txt", Lines({sj("ふふっ"), "", sj("眠い")}));
  WriteFile("data.txt", "not hers\n");  // where the user stands: never used

  Ran r = Dict({"check"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, folder + "/data.txt: 2 live lines, 1 pair, rank ＲＡＮＫ：　トカゲ級: no findings\n");
  r = Dict({"check", "--monologue"}, env);
  EXPECT_TRUE(Has(r.out, folder + "/hitori.txt:2:1: an empty line")) << r.out;
  r = Dict({"export"}, env);
  EXPECT_EQ(r.out, "元気？\tうん！\n");
  r = Dict({"repair", "--monologue"}, env);
  EXPECT_TRUE(Has(r.out, folder + "/hitori.txt: repaired into " + folder + "/hitori.repaired.txt")) << r.out;
  r = Dict({"import", "--append", "-"}, env, "質問\t答え\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, folder + "/data.txt: added 1 pair at its end\n");
  r = Dict({"forget", "--no-backup", "質問"}, env);
  EXPECT_EQ(r.out, folder + "/data.txt:3:1: forgot 「質問」, answered 「答え」\n");
  EXPECT_EQ(ReadFile("xdg/mirufe/data.txt"), Lines({sj("元気？"), sj("うん！")}));
  EXPECT_EQ(ReadFile("data.txt"), "not hers\n");

  // A relative XDG_DATA_HOME is ignored: ~/.local/share/mirufe it is.
  r = Dict({"check"}, {"HOME=" + dir.path() + "/home", "XDG_DATA_HOME=xdg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, dir.path() + "/home/.local/share/mirufe/data.txt cannot be read")) << r.err;
}

TEST(DataFolder, ImportMakesNoFileOutsideIt) {
  TempDir dir;
  ::mkdir("home", 0777);
  const std::vector<std::string> env = {"HOME=" + dir.path() + "/home", "XDG_DATA_HOME"};
  const std::string folder = dir.path() + "/home/.local/share/mirufe";
  // Run from a folder with no data.txt, before she ever ran: refused, and
  // nothing is made anywhere.
  Ran r = Dict({"import", "-"}, env, "a\tb\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "her data folder " + folder + " does not exist: start mirufe once")) << r.err;
  EXPECT_EQ(Names("."), (std::set<std::string>{"home"}));
  EXPECT_TRUE(Names("home").empty());
  // Her folder without data.txt: a new file there, said so.
  ::mkdir("home/.local", 0777);
  ::mkdir("home/.local/share", 0777);
  ::mkdir(folder.c_str(), 0777);
  r = Dict({"import", "-"}, env, "a\tb\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, folder + "/data.txt: wrote 1 pair into a new file\n");
  EXPECT_EQ(ReadFile(folder + "/data.txt"), Lines({"a", "b"}));
  EXPECT_EQ(Names("."), (std::set<std::string>{"home"}));
}

TEST(DataFolder, ForcedImportKeepsTheFileItReplaces) {
  TempDir dir;
  const std::string old = Lines({sj("元気？"), sj("うん！")}) + "x";  // as it is, not as a save would write it
  WriteFile("data.txt", old);
  Ran r = RunProgram(MIRUFE_DICT_PROGRAM, {"import", "--force", "-", "data.txt"}, {.env = {}, .in = "a\tb\n", .asNobody = false});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> names = Names(".");
  ASSERT_EQ(names.size(), 2u);
  names.erase("data.txt");
  const std::string kept = *names.begin();
  // data.txt.YYYYMMDD-HHMMSS~
  EXPECT_EQ(kept.size(), std::string("data.txt.20261215-140322~").size()) << kept;
  EXPECT_TRUE(kept.starts_with("data.txt.2") && kept.ends_with("~")) << kept;
  EXPECT_EQ(ReadFile(kept), old);
  EXPECT_EQ(r.out, "data.txt: wrote 1 pair; the file it replaced is kept as " + kept + "\n");
  EXPECT_EQ(ReadFile("data.txt"), Lines({"a", "b"}));
  // A second import within the second keeps both copies.
  r = RunProgram(MIRUFE_DICT_PROGRAM, {"import", "--force", "-", "data.txt"}, {.env = {}, .in = "c\td\n", .asNobody = false});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names(".").size(), 3u);
  bool found = false;
  for (const std::string& n : Names(".")) found = found || (n != kept && n != "data.txt" && ReadFile(n) == Lines({"a", "b"}));
  EXPECT_TRUE(found);
  // Where the copy cannot be made, nothing is written, though the file
  // itself could be written over in place.
  ::chown("data.txt", kNobody, kNobody);
  ::chmod(".", 0555);
  r = RunProgram(MIRUFE_DICT_PROGRAM, {"import", "--force", "-", "data.txt"}, {.env = {}, .in = "e\tf\n", .asNobody = true});
  ::chmod(".", 0777);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "the file as it is cannot be kept: nothing written to data.txt")) << r.err;
  EXPECT_EQ(ReadFile("data.txt"), Lines({"c", "d"}));
  // Unless the user does without the copy.
  ::chmod(".", 0555);
  r = RunProgram(MIRUFE_DICT_PROGRAM, {"import", "--force", "--no-backup", "-", "data.txt"},
                 {.env = {}, .in = "e\tf\n", .asNobody = true});
  ::chmod(".", 0777);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "data.txt: wrote 1 pair\n");
  EXPECT_EQ(ReadFile("data.txt"), Lines({"e", "f"}));
}

}  // namespace
}  // namespace mirufe::testing
