// Adding lines at the end of a line file in place: the file must end up
// with the very bytes a whole rewrite gives, fail with the same errors, and
// never hold half of what was added.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "linefiles/appender.h"
#include "linefiles/linelist.h"
#include "support/child.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// What Load, Append for each line and Save make of the file.
std::string Rewritten(const std::string& before, const std::vector<std::string>& lines) {
  WriteFile("reference.txt", before);
  LineList list = LineList::Load("reference.txt");
  for (const auto& s : lines) list.Append(s);
  list.Save("reference.txt");
  return ReadFile("reference.txt");
}

struct Case {
  const char* name;
  std::string before;
  std::vector<std::string> lines;
  bool inPlace;  // whether the file qualifies for a write at its end
};

TEST(LineAppender, GivesTheBytesOfAWholeRewrite) {
  TempDir dir;
  constexpr std::size_t kChunk = 256 * 1024;  // the in-place check reads this much at a time
  // CR LF text whose break, or whose half character, sits on a read edge.
  std::string crlfAtEdge(kChunk - 1, 'x');
  crlfAtEdge += "\r\ny\r\n";
  std::string halfAtEdge(kChunk - 1, 'x');
  halfAtEdge += "\x82\r\ny\r\n";  // the CR is the second byte; the LF then is a break alone
  const std::string longLine(5000, 'L');  // longer than a page: never written in place
  // A last line without its break, ending in lead-range bytes that run over
  // a read edge: whole characters, or one byte more.
  const std::string wholeAtEdge = std::string(kChunk - 4, 'x') + "\x82\x9F\x82\x9F\x82\x9F";
  const std::string halfAfterEdge = wholeAtEdge + "\x82";

  const std::vector<Case> cases = {
      {"empty file", "", {"Q", "A"}, true},
      {"pairs in CR LF", "p\r\nr\r\n", {"Q", "A"}, true},
      {"a file of one break", "\r\n", {"Q", "A"}, true},
      {"NUL bytes and broken characters", "a\0b\r\n\xFF\xFC\x41\r\n"s, {"Q", "A"}, true},
      {"added line ends in half a character", "p\r\nr\r\n", {"Q\x82", "A\x82\x82\x82"}, true},
      {"an empty line added", "p\r\nr\r\n", {"", "A"}, true},
      {"a CR LF on a read edge", crlfAtEdge, {"Q", "A"}, true},
      {"a line longer than a page", "p\r\nr\r\n", {"Q", longLine}, true},
      {"no final break", "p\r\nr", {"Q", "A"}, true},
      {"no final break, ends in a whole character", "p\r\nr\x82\x9F", {"Q", "A"}, true},
      {"no final break, ends in an LF that is a second byte", "p\r\nr\x82\n", {"Q", "A"}, true},
      {"no final break, a whole character across a read edge", wholeAtEdge, {"Q", "A"}, true},
      {"half a character after a read edge", halfAfterEdge, {"Q", "A"}, true},
      {"ends in half a character", "p\r\nr\x82", {"Q", "A"}, true},
      {"a last line of half a character, and one added", "p\r\n\x82", {"Q\x82", "A"}, true},
      {"ends in a CR alone", "p\r\nr\r", {"Q", "A"}, false},
      {"LF breaks", "p\nr\n", {"Q", "A"}, false},
      {"a CR alone", "p\rr\r\n", {"Q", "A"}, false},
      {"half a character on a read edge", halfAtEdge, {"Q", "A"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want = Rewritten(c.before, c.lines);
    WriteFile("data.txt", c.before);
    LineAppender appender("data.txt");
    EXPECT_EQ(appender.InPlace(), c.inPlace);
    for (const auto& s : c.lines) appender.Append(s);
    appender.Save();
    EXPECT_EQ(ReadFile("data.txt"), want);
  }
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

// Lines added where a page of the file ends go through the rewrite, with
// the same bytes; the same lines a few bytes earlier go in place.
TEST(LineAppender, LinesAcrossAPageBoundaryAreRewritten) {
  TempDir dir;
  for (const std::size_t room : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{4096}}) {
    SCOPED_TRACE(room);
    // "Q\r\nA\r\n" is 6 bytes; the file leaves `room` bytes in its last page.
    const std::string before = std::string(4096 * 3 - room - 2, 'x') + "\r\n";
    WriteFile("data.txt", before);
    struct stat st1 {}, st2 {};
    ::stat("data.txt", &st1);
    LineAppender appender("data.txt");
    appender.Append("Q");
    appender.Append("A");
    appender.Save();
    EXPECT_EQ(ReadFile("data.txt"), before + "Q\r\nA\r\n");
    ::stat("data.txt", &st2);
    // A rewrite puts a new file in place; a write at the end keeps it.
    EXPECT_EQ(st1.st_ino == st2.st_ino, room >= 6) << "inode kept";
  }
}

TEST(LineAppender, AFileChangedAfterItWasReadIsReadAgain) {
  TempDir dir;
  WriteFile("data.txt", "p\r\nr\r\n");
  LineAppender appender("data.txt");
  ASSERT_TRUE(appender.InPlace());
  WriteFile("data.txt.new", "p\r\nr\r\np2\r\nr2");
  fs::rename("data.txt.new", "data.txt");  // another program saved meanwhile
  appender.Append("Q");
  appender.Append("A");
  appender.Save();
  EXPECT_EQ(ReadFile("data.txt"), Rewritten("p\r\nr\r\np2\r\nr2", {"Q", "A"}));
}

TEST(LineAppender, ErrorsAreThoseOfLoadAndSave) {
  TempDir dir;
  const std::string cannotOpen = sj("ファイル data.txt は開けません");
  const std::string cannotCreate = sj("ファイル data.txt を作成できません");
  const auto add = [] {
    LineAppender appender("data.txt");
    appender.Append("Q");
    appender.Save();
  };
  EXPECT_EQ(FileErrorMessage(add), cannotOpen);  // missing
  fs::create_directory("data.txt");
  EXPECT_EQ(FileErrorMessage(add), cannotOpen);  // a folder
  fs::remove("data.txt");

  // Root ignores permissions: these run as an unprivileged user.
  WriteFile("data.txt", "old\r\n");
  for (const auto& [mode, want] : std::vector<std::pair<mode_t, std::string>>{
           {0444, cannotCreate}, {0222, cannotOpen}, {0, cannotOpen}}) {
    SCOPED_TRACE(mode);
    ::chmod("data.txt", mode);
    AsNobody([&, want = want](Checks& c) { CHECK_EQ(c, FileErrorMessage(add), want); });
    ::chmod("data.txt", 0644);
    EXPECT_EQ(ReadFile("data.txt"), "old\r\n");
  }
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

TEST(LineAppender, KeepsASymbolicLinkAndItsTarget) {
  TempDir dir;
  fs::create_directory("store");
  WriteFile("store/dict.txt", "old\r\n");
  fs::create_symlink("store/dict.txt", "data.txt");
  LineAppender appender("data.txt");
  appender.Append("new");
  appender.Save();
  EXPECT_TRUE(fs::is_symlink("data.txt"));
  EXPECT_EQ(ReadFile("store/dict.txt"), "old\r\nnew\r\n");
}

// Killed at random moments while it adds pair after pair, some written in
// place and some (too long for their page) by rewriting: the file always
// holds whole pairs, each prompt followed by its own reply.
TEST(LineAppender, KilledWhileAddingLeavesWholePairs) {
  TempDir dir;
  std::string base;
  for (int i = 0; base.size() < (2u << 20); ++i) {
    base += "q" + std::to_string(i) + "\r\na" + std::to_string(i) + ":\r\n";
  }
  WriteFile("data.txt", base);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay(0, 20000);  // µs
  int kills = 0;
  const auto start = std::chrono::steady_clock::now();
  while (kills < 150 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::mt19937 r(seed ^ static_cast<unsigned>(kills));
      for (int n = 0;; ++n) {
        const std::string tag = std::to_string(kills) + "-" + std::to_string(n);
        LineAppender appender("data.txt");
        appender.Append("q" + tag);
        appender.Append("a" + tag + ":" + std::string(r() % 3000, '.'));
        appender.Save();
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ++kills;

    const LineList seen = LineList::Load("data.txt");
    ASSERT_EQ(seen.Text().compare(0, base.size(), base), 0) << "after kill " << kills;
    const std::size_t lines = seen.LineCount();
    ASSERT_EQ(lines % 2, 0u) << "after kill " << kills;
    ASSERT_EQ(seen.Text().substr(seen.Text().size() - 2), "\r\n");
    for (std::size_t i = 0; i < lines; i += 2) {
      const std::string_view q = seen.ReadLine(i), a = seen.ReadLine(i + 1);
      ASSERT_TRUE(!q.empty() && q[0] == 'q' && !a.empty() && a[0] == 'a') << "line " << i;
      ASSERT_EQ(a.substr(1, q.size()), std::string(q.substr(1)) + ":") << "line " << i;
    }
    for (const std::string& name : Entries()) {
      if (name != "data.txt") fs::remove(name);  // a rewrite's temporary file
    }
  }
  RecordProperty("kills", kills);
}

}  // namespace
}  // namespace mirufe::testing
