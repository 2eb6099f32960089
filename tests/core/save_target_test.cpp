// What a save finds in the file's place and must keep: its ACL and extended
// attributes, a second name (a hard link), a symbolic link that points
// nowhere yet, and things that are no file at all. And the copies left by a
// save that was killed, which the next save clears away.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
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

struct stat LstatOf(const std::string& name) {
  struct stat st {};
  ::lstat(name.c_str(), &st);
  return st;
}

// Teaches the pair q / a from the question-pending state.
void TeachPair(World& w) {
  Persona& f = w.f();
  AskQuestion(f, "q");
  f.inputLine.Text = "a";
  w.Run([&] { f.Teach(); });
}

std::optional<std::string> Attribute(const std::string& file, const char* name) {
  char value[4096];
  const ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(n));
}

// A POSIX ACL in the form the kernel keeps it as an extended attribute:
// owner rw, the user 1000 rw, the owning group r, mask rw, others r.
std::string AclWithAUser() {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  const Entry entries[] = {{0x01, 6, kNone}, {0x02, 6, 1000}, {0x04, 4, kNone}, {0x10, 6, kNone}, {0x20, 4, kNone}};
  std::string acl("\x02\0\0\0", 4);
  for (const Entry& e : entries) acl.append(reinterpret_cast<const char*>(&e), sizeof e);
  return acl;
}

// The new file that replaces an old one carries its extended attributes and
// its ACL, so no user loses access and the group gains none (with an ACL,
// the mode's group bits are its mask, not the group's rights). A file
// without an ACL gains none from the folder's default ACL either.
TEST(SaveTarget, ARewriteKeepsTheAclAndExtendedAttributes) {
  World w;
  WriteFile("data.txt", "p\nr\n");  // LF breaks: rewritten whole
  if (::setxattr("data.txt", "user.note", "hers", 4, 0) != 0) {
    GTEST_SKIP() << "the file system here holds no user extended attributes";
  }
  const std::string acl = AclWithAUser();
  if (::setxattr("data.txt", "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system here holds no ACLs";
  }
  const auto aclBefore = Attribute("data.txt", "system.posix_acl_access");
  const mode_t modeBefore = LstatOf("data.txt").st_mode & 07777;
  ASSERT_EQ(modeBefore, 0664u);  // the mask shows as the group's bits

  // Another file without an ACL, in the folder whose default ACL would give
  // every new file one.
  WriteFile("hitori.txt", "h\n");
  ::chmod("hitori.txt", 0640);
  ASSERT_EQ(::setxattr(".", "system.posix_acl_default", acl.data(), acl.size(), 0), 0);

  TeachPair(w);
  w.f().inputLine.Text = "m";
  w.Run([&] { w.f().Monologue(); });
  ASSERT_TRUE(w.report.messages.empty()) << w.report.messages[0];
  ASSERT_EQ(ReadFile("data.txt"), "p\r\nr\r\nq\r\na\r\n");
  EXPECT_EQ(Attribute("data.txt", "user.note"), std::optional<std::string>("hers"));
  EXPECT_EQ(Attribute("data.txt", "system.posix_acl_access"), aclBefore);
  EXPECT_EQ(LstatOf("data.txt").st_mode & 07777, modeBefore);
  ASSERT_EQ(ReadFile("hitori.txt"), "h\r\nm\r\n");
  EXPECT_EQ(Attribute("hitori.txt", "system.posix_acl_access"), std::nullopt);
  EXPECT_EQ(LstatOf("hitori.txt").st_mode & 07777, 0640u);
}

// An attribute she may read but not give a new file (here one in the
// security namespace, which only root may set): the file is written where
// it lies, so it keeps the attribute.
TEST(SaveTarget, AnAttributeANewFileCannotHaveIsKeptByWritingInPlace) {
  World w;
  WriteFile("data.txt", "p\nr\n");
  if (::geteuid() != 0 || ::setxattr("data.txt", "security.note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "needs root and a file system that holds security attributes";
  }
  ASSERT_EQ(::chown("data.txt", kNobody, kNobody), 0);
  const ino_t before = LstatOf("data.txt").st_ino;
  AsNobody([&](Checks& c) {
    TeachPair(w);
    CHECK_EQ(c, w.report.messages, std::vector<std::string>{});
  });
  EXPECT_EQ(ReadFile("data.txt"), "p\r\nr\r\nq\r\na\r\n");
  EXPECT_EQ(LstatOf("data.txt").st_ino, before);
  EXPECT_EQ(Attribute("data.txt", "security.note"), std::optional<std::string>("kept"));
  EXPECT_EQ(Entries(), std::set<std::string>{"data.txt"});
}

// A dictionary with a second name (a hard link) keeps it: both names show
// what she learned, whether the pair is added at the end or the file is
// rewritten.
TEST(SaveTarget, AHardLinkedFileKeepsItsOtherName) {
  for (const std::string before : {"p\nr\n", "p\r\nr\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(before));
    World w;
    WriteFile("data.txt", before);
    ASSERT_EQ(::link("data.txt", "other.txt"), 0);
    TeachPair(w);
    EXPECT_TRUE(w.report.messages.empty());
    EXPECT_EQ(ReadFile("data.txt"), "p\r\nr\r\nq\r\na\r\n");
    EXPECT_EQ(ReadFile("other.txt"), "p\r\nr\r\nq\r\na\r\n");
    EXPECT_EQ(LstatOf("data.txt").st_ino, LstatOf("other.txt").st_ino);
    EXPECT_EQ(Entries(), (std::set<std::string>{"data.txt", "other.txt"}));
  }
}

// Only a regular file is ever replaced: a named pipe, or a link to one or
// to a device, in the place of guest.txt makes Create guest file fail with
// the file-create error, and the thing stays as it was. So does a link
// that leads round in a circle. A link to a file that does not exist yet
// is written through: the file it names is made, and the link stays.
TEST(SaveTarget, OnlyARegularFileIsReplaced) {
  const std::string refused = sj("ファイル guest.txt を作成できません.");
  struct Row {
    const char* name;
    void (*make)();
  };
  const Row rows[] = {
      {"a named pipe", [] { ::mkfifo("guest.txt", 0666); }},
      {"a link to a named pipe",
       [] {
         ::mkfifo("pipe", 0666);
         ::symlink("pipe", "guest.txt");
       }},
      {"a link to a device",
       [] {
         if (::mknod("null", S_IFCHR | 0666, ::makedev(1, 3)) == 0) ::symlink("null", "guest.txt");
       }},
      {"a link to itself", [] { ::symlink("guest.txt", "guest.txt"); }},
      {"two links to each other",
       [] {
         ::symlink("other", "guest.txt");
         ::symlink("guest.txt", "other");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    World w;
    WriteFile("data.txt", "p\r\nr\r\n");
    row.make();
    if (!fs::is_symlink("guest.txt") && !fs::exists("guest.txt")) {
      EXPECT_NE(::geteuid(), 0u);
      continue;  // only root makes a device
    }
    const struct stat before = LstatOf("guest.txt");
    const auto entries = Entries();
    w.Run([&] { w.f().CreateGuestFile(); });
    EXPECT_EQ(w.report.messages, std::vector<std::string>{refused});
    const struct stat after = LstatOf("guest.txt");
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Entries(), entries);
    std::error_code ec;
    EXPECT_FALSE(fs::is_regular_file("guest.txt", ec));
  }

  World w;
  WriteFile("data.txt", "p\r\nr\r\n");
  fs::create_directory("elsewhere");
  ASSERT_EQ(::symlink("elsewhere/guest.txt", "guest.txt"), 0);
  w.Run([&] { w.f().CreateGuestFile(); });
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_TRUE(fs::is_symlink("guest.txt"));
  EXPECT_EQ(ReadFile("elsewhere/guest.txt"), "p\r\nr\r\n");
}

// Copies a save leaves when it is killed or the power goes are named
// FILE.mirufe- and six hex digits, beside the file. The next save of that
// file removes those that nobody is writing and that are not brand new;
// everything else stays: a copy a running save holds, one just made, other
// files' copies and names that only look alike.
TEST(SaveTarget, ASaveRemovesTheCopiesAKilledSaveLeft) {
  for (const std::string before : {"p\nr\n", "p\r\nr\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(before));
    World w;
    WriteFile("data.txt", before);
    const std::string stale = "data.txt.mirufe-0a1b2c";
    const std::string held = "data.txt.mirufe-3d4e5f";
    const std::vector<std::string> kept = {held,
                                           "data.txt.mirufe-777777",  // just made
                                           "data.txt.mirufe-nothex",
                                           "data.txt.mirufe-0a1b2c3",
                                           "data.txt.bak",
                                           "data.txt.0a1b2c",
                                           "hitori.txt.mirufe-0a1b2c"};
    for (const std::string& name : kept) WriteFile(name, "x");
    WriteFile(stale, std::string(100000, 'x'));
    const timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    for (const std::string& name : kept) {
      if (name != "data.txt.mirufe-777777") ::utimensat(AT_FDCWD, name.c_str(), hourAgo, 0);
    }
    ::utimensat(AT_FDCWD, stale.c_str(), hourAgo, 0);
    const int holder = ::open(held.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // as a save writing it holds it

    TeachPair(w);
    ::close(holder);
    EXPECT_TRUE(w.report.messages.empty());
    EXPECT_EQ(ReadFile("data.txt"), "p\r\nr\r\nq\r\na\r\n");
    std::set<std::string> want(kept.begin(), kept.end());
    want.insert("data.txt");
    EXPECT_EQ(Entries(), want);
  }
}

}  // namespace
}  // namespace mirufe::testing
