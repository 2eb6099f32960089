// Saves that the system cuts short: a file-size limit (a real EFBIG), a full
// disk (a real ENOSPC on a small tmpfs), and the process killed while it
// writes. Her file is always either the old text or the new one, whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "linefiles/linelist.h"
#include "support/child.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

namespace fs = std::filesystem;


const std::string kWriteError = sj("ストリームへの書き込みエラー") + ".";

// About `bytes` of whole prompt/reply pairs.
std::string Pairs(std::size_t bytes, const std::string& tag, const std::string& brk = kCRLF) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += sj("質問") + tag + std::to_string(i) + brk + sj("答え") + tag + std::to_string(i) + brk;
  }
  return text;
}

// The text with one more pair, padded so the whole ends on a page boundary:
// anything added to it needs a new page of the disk.
std::string PageAligned(std::string text) {
  const std::size_t pad = (4096 - (text.size() + 5) % 4096) % 4096;
  return text + "p" + kCRLF + std::string(pad, 'x') + kCRLF;
}

// The failing saves, then the same saves once the fault is gone. `lift`
// removes the fault. Runs inside the faulty child. The files hold oldData
// and oldHitori, which a save writes as savedData and savedHitori.
void FailThenRecover(World& w, Checks& c, const std::string& oldData, const std::string& oldHitori,
                     const std::function<void()>& lift, const std::string& savedData,
                     const std::string& savedHitori) {
  Persona& f = w.f();
  const auto entries = Entries();

  // Teach: the question is already taken from pendingQuestion when the save fails.
  f.idleTimer.SetInterval(60000);
  AskQuestion(f, sj("犬"));
  f.inputLine.Text = sj("わんわん");
  w.Run([&] { f.Teach(); });
  CHECK(c, w.report.messages == std::vector<std::string>{kWriteError});
  CHECK(c, ReadFile("data.txt") == oldData);
  CHECK(c, Entries() == entries);
  CHECK(c, LineList::InstanceCount() == 0);
  CHECK(c, f.inputLine.Text == sj("わんわん"));
  CHECK(c, f.pendingQuestion.Text.empty());
  CHECK(c, f.speech.Caption.empty());
  CHECK(c, f.idleTimer.Interval() == 60000u);
  CHECK(c, !f.talkButton.Enabled && f.teachButton.Enabled && f.dontTeachButton.Enabled);

  // Monologue keeps the text in the input line.
  w.report.messages.clear();
  f.inputLine.Text = sj("眠いなぁ");
  w.Run([&] { f.Monologue(); });
  CHECK(c, w.report.messages == std::vector<std::string>{kWriteError});
  CHECK(c, ReadFile("hitori.txt") == oldHitori);
  CHECK(c, Entries() == entries);
  CHECK(c, LineList::InstanceCount() == 0);
  CHECK(c, f.inputLine.Text == sj("眠いなぁ"));
  CHECK(c, f.speech.Caption.empty());

  // The fault is gone: the same Monologue goes through, and the question
  // asked again is taught.
  lift();
  w.report.messages.clear();
  w.Run([&] { f.Monologue(); });
  CHECK(c, w.report.messages.empty());
  CHECK(c, ReadFile("hitori.txt") == savedHitori + sj("眠いなぁ") + kCRLF);
  CHECK(c, f.speech.Caption == sj("んっ！？なんか言った？"));
  SetMode(f, 3);  // no boke: the lookup draws nothing
  f.talkButton.Enabled = true;
  f.inputLine.Text = sj("犬");
  w.Run([&] { f.Talk(); });
  f.inputLine.Text = sj("わんわん");
  w.Run([&] { f.Teach(); });
  CHECK(c, w.report.messages.empty());
  CHECK(c, ReadFile("data.txt") == savedData + sj("犬") + kCRLF + sj("わんわん") + kCRLF);
  CHECK(c, f.speech.Caption == sj("解りました。"));
  CHECK(c, LineList::InstanceCount() == 0);
}

// Files in the form a save writes take new lines in place at their end; a
// file with LF breaks is rewritten whole. Both ways are cut short here.
struct FaultCase {
  const char* name;
  std::string data, hitori;      // the files before
  std::string savedData, savedHitori;  // the same texts as a save writes them
};

std::vector<FaultCase> FaultCases(std::size_t bytes) {
  const std::string crlfData = PageAligned(Pairs(bytes, "d"));
  const std::string crlfHitori = PageAligned(Pairs(bytes, "h"));
  const std::string lfData = Pairs(bytes, "d", "\n");
  const std::string lfHitori = Pairs(bytes, "h", "\n");
  const auto withCrLf = [](const std::string& lf) {  // the pairs hold no byte 0x0A
    std::string out;
    for (const char ch : lf) out += ch == '\n' ? kCRLF : std::string(1, ch);
    return out;
  };
  return {
      {"in place", crlfData, crlfHitori, crlfData, crlfHitori},
      {"rewritten", lfData, lfHitori, withCrLf(lfData), withCrLf(lfHitori)},
  };
}

TEST(WriteFaults, FileSizeLimitCutsTheSaveShortAndTheOldFileStaysWhole) {
  for (const FaultCase& fc : FaultCases(100 * 1024)) {
    // A limit below the file's size lets nothing in; one just past its end
    // cuts the new lines part-way.
    ASSERT_EQ(fc.data.size(), fc.hitori.size());
    for (const std::size_t limit : {std::size_t{64} * 1024, fc.data.size() + 3}) {
      SCOPED_TRACE(std::string(fc.name) + ", limit " + std::to_string(limit));
      World w;
      WriteFile("data.txt", fc.data);
      WriteFile("hitori.txt", fc.hitori);
      InChild([&](Checks& c) {
        // The signal the limit raises is left as the system sets it: the
        // save itself must turn it into a failed write.
        rlimit lim{};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        rlimit small = lim;
        small.rlim_cur = limit;
        if (!CHECK(c, ::setrlimit(RLIMIT_FSIZE, &small) == 0)) return;
        FailThenRecover(w, c, fc.data, fc.hitori, [&] { ::setrlimit(RLIMIT_FSIZE, &lim); },
                        fc.savedData, fc.savedHitori);
      });
    }
  }
}

// Fills the disk of the current folder to its last block with the file
// `filler`, which anyone may cut back to give the room back.
void FillDisk() {
  const std::string block(4096, 'x');
  const int fd = ::open("filler", O_WRONLY | O_CREAT, 0666);
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::fchmod(fd, 0666);
  ::close(fd);
}

TEST(WriteFaults, FullDiskFailsTheSaveAndTheOldFileStaysWhole) {
  for (const FaultCase& fc : FaultCases(150 * 1024)) {
    SCOPED_TRACE(fc.name);
    World w;
    fs::create_directory("disk");
    const auto skipped = InChild([&](Checks& c) {
      if (!MountSmallDisk("disk", "size=512k") || ::chdir("disk") != 0) {
        c.Skip("this kernel or container allows no private tmpfs mount");
      }
      WriteFile("data.txt", fc.data);
      WriteFile("hitori.txt", fc.hitori);
      // Fill the disk to its last block, then free 64 KiB for a rewrite:
      // room for a few pages, not for a new copy of either file. In place,
      // the files end on a page boundary, so any line added needs a page.
      FillDisk();
      if (fc.data != fc.savedData) {
        ::truncate("filler", static_cast<off_t>(fs::file_size("filler")) - 64 * 1024);
      }
      FailThenRecover(w, c, fc.data, fc.hitori, [] { ::unlink("filler"); }, fc.savedData,
                      fc.savedHitori);
    });
    if (skipped) GTEST_SKIP() << *skipped;
  }
}

// A full disk where her files must be written where they lie: a folder she
// may not create files in, holding files of hers. Nothing that does not fit
// may overwrite an old byte.
TEST(WriteFaults, FullDiskWhereTheFileIsWrittenInPlaceLeavesItWhole) {
  for (const FaultCase& fc : FaultCases(4000)) {
    SCOPED_TRACE(fc.name);
    World w;
    fs::create_directory("disk");
    const auto skipped = InChild([&](Checks& c) {
      const char* why = "needs root and a private tmpfs mount, to be another user on a full disk";
      if (!MountSmallDisk("disk", "size=64k") || ::chdir("disk") != 0) c.Skip(why);
      WriteFile("data.txt", fc.data);
      WriteFile("hitori.txt", fc.hitori);
      for (const char* name : {"data.txt", "hitori.txt"}) {
        if (::chown(name, kNobody, kNobody) != 0) c.Skip(why);  // no other user to be here
      }
      FillDisk();
      if (::chmod(".", 0555) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) c.Skip(why);
      FailThenRecover(w, c, fc.data, fc.hitori, [] { ::truncate("filler", 0); }, fc.savedData,
                      fc.savedHitori);
    });
    if (skipped) GTEST_SKIP() << *skipped;
  }
}

// No free inode: the new copy of a file that is rewritten cannot be made.
// That is no reason to write the file over where it lies; the save fails and
// the file stays as it was.
TEST(WriteFaults, NoFreeInodeFailsTheRewriteAndTheOldFileStaysWhole) {
  const FaultCase fc = FaultCases(4000)[1];  // LF breaks: rewritten whole
  World w;
  fs::create_directory("disk");
  const auto skipped = InChild([&](Checks& c) {
    const char* why = "this kernel or container allows no private tmpfs mount";
    if (!MountSmallDisk("disk", "size=1m,nr_inodes=16") || ::chdir("disk") != 0) c.Skip(why);
    WriteFile("data.txt", fc.data);
    WriteFile("hitori.txt", fc.hitori);
    for (int n = 0;; ++n) {
      const int fd = ::open(("used" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) {
        if (errno != ENOSPC || n == 0) c.Skip(why);
        break;
      }
      ::close(fd);
    }
    FailThenRecover(w, c, fc.data, fc.hitori, [] { ::unlink("used0"); }, fc.savedData, fc.savedHitori);
  });
  if (skipped) GTEST_SKIP() << *skipped;
}

// The process killed at random moments while it saves a large dictionary
// again and again: what a Load then sees is one whole text or the other.
TEST(WriteFaults, KilledWhileSavingLeavesTheOldOrTheNewTextWhole) {
  World w;
  const std::string a = Pairs(20u << 20, "a");
  const std::string b = Pairs(21u << 20, "b");
  const LineList la = LineList::FromBytes(a);
  const LineList lb = LineList::FromBytes(b);
  ASSERT_EQ(la.Text(), a);
  ASSERT_EQ(lb.Text(), b);
  WriteFile("data.txt", a);

  // How long one save takes here, to spread the kills over it.
  const auto t0 = std::chrono::steady_clock::now();
  la.Save("probe.txt");
  const auto oneSave = std::chrono::steady_clock::now() - t0;
  fs::remove("probe.txt");
  const auto spread = std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(oneSave).count() * 3 / 2, 1000);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::int64_t> delay(0, spread);

  int kills = 0, sawA = 0, sawB = 0, leftBehind = 0;
  bool holdsA = true;  // what data.txt holds now
  const auto start = std::chrono::steady_clock::now();
  // Hundreds of kills, within a bound on the wall time this test may take.
  while (kills < 400 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::fflush(nullptr);
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each round first replaces what the file holds with the other text,
      // and tells each save it finished.
      ::close(done[0]);
      const LineList& first = holdsA ? lb : la;
      const LineList& second = holdsA ? la : lb;
      for (;;) {
        first.Save("data.txt");
        if (::write(done[1], "1", 1) != 1) ::_exit(1);
        second.Save("data.txt");
        if (::write(done[1], "2", 1) != 1) ::_exit(1);
      }
    }
    ::close(done[1]);
    // A kill in every third round comes only once the first save is done, in
    // every third only after both: on a busy machine a time taken from one
    // quiet save may be far shorter than a save takes then, and the file
    // must still change hands. Within the save after that, the kill comes
    // at a random moment.
    for (int wait = kills % 3; wait > 0; --wait) {
      char c = 0;
      while (::read(done[0], &c, 1) < 0 && errno == EINTR) {
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(done[0]);
    ++kills;

    ASSERT_TRUE(fs::is_regular_file("data.txt"));
    const LineList seen = LineList::Load("data.txt");
    const bool isA = seen.Text() == a;
    const bool isB = seen.Text() == b;
    ASSERT_TRUE(isA || isB) << "after kill " << kills << " data.txt holds " << seen.Text().size()
                            << " bytes, neither text";
    sawA += isA;
    sawB += isB;
    holdsA = isA;
    // A save cut short may leave a temporary file beside it (where the
    // system has no unnamed temporary files); it is never data.txt and
    // nothing reads it. Clear it away so the disk does not fill up.
    for (const std::string& name : Entries()) {
      if (name == "data.txt") continue;
      EXPECT_EQ(name.rfind("data.txt.", 0), 0u) << "unexpected file " << name;
      fs::remove(name);
      ++leftBehind;
    }
  }
  RecordProperty("kills", kills);
  RecordProperty("temporaryFilesLeft", leftBehind);
  // Both outcomes came up: kills that cut a save short and kills after it.
  EXPECT_GT(sawA, 0);
  EXPECT_GT(sawB, 0);
}

}  // namespace
}  // namespace mirufe::testing
