// Saving where a new file cannot simply replace the old one: a folder she
// may not write in, a folder shared by several users, a file that belongs to
// someone else, a replacement the system refuses. Root ignores permissions,
// so the user's part runs as uid 65534.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linefiles/linelist.h"
#include "support/child.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

namespace fs = std::filesystem;

struct stat StatOf(const std::string& name) {
  struct stat st {};
  ::stat(name.c_str(), &st);
  return st;
}

// A CR LF dictionary whose last page has room for fewer than the six bytes
// of "q\r\na\r\n": the pair cannot be added within the page.
std::string EndingAtAPage() { return std::string(2 * 4096 - 3 - 2, 'x') + "\r\n"; }

// A folder she may read but not write, holding files she may write: Teach,
// Monologue and Create guest file write her files in place. Only a file that
// does not exist yet cannot be made there.
TEST(SaveFolder, AFolderSheCannotWriteStillTakesHerWritableFiles) {
  struct Row {
    const char* name;
    std::string data, hitori;
    std::string dataAfter, hitoriAfter;  // after teaching q/a and the line m
  };
  const Row rows[] = {
      {"LF breaks", "p\nr\n", "h\n", "p\r\nr\r\nq\r\na\r\n", "h\r\nm\r\n"},
      {"a CR alone at the end", "p\r\nr\r", "h\r", "p\r\nr\r\nq\r\na\r\n", "h\r\nm\r\n"},
      {"lines across a page end", EndingAtAPage(), EndingAtAPage(), EndingAtAPage() + "q\r\na\r\n",
       EndingAtAPage() + "m\r\n"},
      {"CR LF, added at the end", "p\r\nr\r\n", "h\r\n", "p\r\nr\r\nq\r\na\r\n", "h\r\nm\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    World w;
    WriteFile("data.txt", row.data);
    WriteFile("hitori.txt", row.hitori);
    WriteFile("guest.txt", "old\r\n");
    for (const char* name : {"data.txt", "hitori.txt"}) ::chmod(name, 0666);
    ::chmod("guest.txt", 0602);  // she may write it but not read it
    ASSERT_EQ(::chmod(".", 0555), 0);
    const struct stat dataBefore = StatOf("data.txt");
    AsNobody([&](Checks& c) {
      Persona& f = w.f();
      AskQuestion(f, "q");
      f.inputLine.Text = "a";
      w.Run([&] { f.Teach(); });
      CHECK_EQ(c, ReadFile("data.txt"), row.dataAfter);
      CHECK_EQ(c, f.speech.Caption, sj("解りました。"));
      f.inputLine.Text = "m";
      w.Run([&] { f.Monologue(); });
      CHECK_EQ(c, ReadFile("hitori.txt"), row.hitoriAfter);
      w.Run([&] { f.CreateGuestFile(); });
      CHECK_EQ(c, w.report.messages, std::vector<std::string>{});
    });
    EXPECT_EQ(ReadFile("guest.txt"), row.dataAfter);
    // Still the same files, owned as before, and nothing left beside them.
    EXPECT_EQ(Entries(), (std::set<std::string>{"data.txt", "hitori.txt", "guest.txt"}));
    const struct stat dataAfter = StatOf("data.txt");
    EXPECT_EQ(dataAfter.st_ino, dataBefore.st_ino);
    EXPECT_EQ(dataAfter.st_uid, dataBefore.st_uid);
    EXPECT_EQ(dataAfter.st_mode & 07777, 0666u);
    ::chmod(".", 0777);
  }

  // A new file is the one thing such a folder cannot take.
  World w;
  WriteFile("data.txt", "p\r\nr\r\n");
  ASSERT_EQ(::chmod(".", 0555), 0);
  const std::string want = sj("ファイル guest.txt を作成できません.");
  AsNobody([&](Checks& c) {
    w.Run([&] { w.f().CreateGuestFile(); });
    CHECK_EQ(c, w.report.messages, std::vector<std::string>{want});
  });
  EXPECT_FALSE(FileExists("guest.txt"));
  ::chmod(".", 0777);
}

// Someone else's file that she may write, in a folder she may write in
// (shared with the sticky bit as /tmp is, or plain): her save must not take
// the file over. It keeps its owner, group and mode. A new file from her in
// its place would change them, and the sticky folder refuses the swap.
TEST(SaveFolder, AnotherUsersFileIsWrittenNotTakenOver) {
  struct Row {
    const char* name;
    mode_t folder;
    uid_t owner;
    gid_t group;
  };
  const Row rows[] = {
      {"sticky folder, another user's file", 01777, 0, 0},
      {"plain folder, another user's file", 0777, 0, 0},
      {"her own file in a group she is not in", 0777, kNobody, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    World w;
    WriteFile("data.txt", "p\nr\n");  // LF breaks: the whole text is saved
    ASSERT_EQ(::chown("data.txt", row.owner, row.group), 0);
    ASSERT_EQ(::chmod("data.txt", 0666), 0);
    ASSERT_EQ(::chmod(".", row.folder), 0);
    AsNobody([&](Checks& c) {
      Persona& f = w.f();
      AskQuestion(f, "q");
      f.inputLine.Text = "a";
      w.Run([&] { f.Teach(); });
      CHECK_EQ(c, w.report.messages, std::vector<std::string>{});
      CHECK_EQ(c, ReadFile("data.txt"), "p\r\nr\r\nq\r\na\r\n");
    });
    const struct stat st = StatOf("data.txt");
    EXPECT_EQ(st.st_uid, row.owner);
    EXPECT_EQ(st.st_gid, row.group);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(Entries(), std::set<std::string>{"data.txt"});
    ::chmod(".", 0777);
  }
}

// Where the process may give a file away (as root), the atomic save keeps
// the owner and group of the file it replaces.
TEST(SaveFolder, TheReplacementKeepsTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  World w;
  WriteFile("data.txt", "p\nr\n");
  ASSERT_EQ(::chown("data.txt", kNobody, kNobody), 0);
  ASSERT_EQ(::chmod("data.txt", 0640), 0);
  const struct stat before = StatOf("data.txt");
  AskQuestion(w.f(), "q");
  w.f().inputLine.Text = "a";
  w.Run([&] { w.f().Teach(); });
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(ReadFile("data.txt"), "p\r\nr\r\nq\r\na\r\n");
  const struct stat after = StatOf("data.txt");
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced whole, not written over
  EXPECT_EQ(after.st_uid, kNobody);
  EXPECT_EQ(after.st_gid, kNobody);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// Written in place, a save cut short by the file-size limit leaves the old
// text: lines added at the end are cut back off, and a rewrite that would
// not fit touches no old byte. The write error is reported and she goes on.
TEST(SaveFolder, AWriteInPlaceCutShortLeavesTheOldText) {
  struct Row {
    const char* name;
    std::string before;
  };
  const Row rows[] = {
      {"CR LF, added at the end", EndingAtAPage()},
      {"LF breaks, rewritten", std::string(3000, 'x') + "\np\nr\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    World w;
    WriteFile("data.txt", row.before);
    ::chmod("data.txt", 0666);
    ASSERT_EQ(::chmod(".", 0555), 0);
    AsNobody([&](Checks& c) {
      // SIGXFSZ is left as the system sets it.
      const rlimit lim{row.before.size() + 3, row.before.size() + 3};
      if (!CHECK(c, ::setrlimit(RLIMIT_FSIZE, &lim) == 0)) return;
      Persona& f = w.f();
      AskQuestion(f, "q");
      f.inputLine.Text = "a";
      w.Run([&] { f.Teach(); });
      CHECK_EQ(c, w.report.messages, std::vector<std::string>{sj("ストリームへの書き込みエラー.")});
      CHECK(c, ReadFile("data.txt") == row.before);  // pages long: not printed
      CHECK_EQ(c, f.inputLine.Text, "a");
      CHECK(c, f.teachButton.Enabled);
    });
    EXPECT_TRUE(ReadFile("data.txt") == row.before);
    ::chmod(".", 0777);
  }
}

// A file already larger than the file-size limit, written in place with a
// shorter text that still passes it: the write stops at the limit, the old
// bytes it overwrote go back, and the error says the file is whole.
TEST(SaveFolder, AWriteInPlaceStoppedAtTheLimitPutsTheOldBytesBack) {
  World w;
  const std::string before = std::string(20000, 'x') + "\r\n";
  WriteFile("data.txt", before);
  ::chmod("data.txt", 0666);
  ASSERT_EQ(::chmod(".", 0555), 0);
  AsNobody([&](Checks& c) {
    const rlimit lim{16 * 1024, 16 * 1024};
    if (!CHECK(c, ::setrlimit(RLIMIT_FSIZE, &lim) == 0)) return;
    bool failed = false;
    try {
      LineList::FromBytes(std::string(18000, 'y') + "\r\n").Save("data.txt");
    } catch (const FileError& e) {
      failed = true;
      CHECK(c, e.kind() == FileError::Kind::Write);
      CHECK(c, !e.mayBeDamaged());
      CHECK_EQ(c, e.cause(), EFBIG);
    }
    CHECK(c, failed);
  });
  EXPECT_TRUE(ReadFile("data.txt") == before);
  ::chmod(".", 0777);
}

// A replacement the system refuses although the new text was written whole
// (here data.txt is a mount point) is the file-create error: the file
// could not be replaced, and it is unchanged.
TEST(SaveFolder, ARefusedReplacementIsTheCreateError) {
  World w;
  WriteFile("data.txt", "p\nr\n");
  const auto skipped = InChild([&](Checks& c) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("data.txt", "data.txt", nullptr, MS_BIND, nullptr) != 0) {
      c.Skip("no private mounts here");
    }
    Persona& f = w.f();
    AskQuestion(f, "q");
    f.inputLine.Text = "a";
    w.Run([&] { f.Teach(); });
    CHECK_EQ(c, w.report.messages, std::vector<std::string>{sj("ファイル data.txt を作成できません.")});
    CHECK_EQ(c, ReadFile("data.txt"), "p\nr\n");
    CHECK_EQ(c, Entries(), std::set<std::string>{"data.txt"});
  });
  if (skipped) GTEST_SKIP() << *skipped;
}

}  // namespace
}  // namespace mirufe::testing
