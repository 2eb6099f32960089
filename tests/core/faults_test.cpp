// Her files under real faults: a file that is gone, a folder in its place, a
// file she may not read or write. Every fault ends the handler at the failing
// step with the error report; what came before stays done, the files stay as
// they were, and no line list is left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guest/states.h"
#include "linefiles/linelist.h"
#include "support/child.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

namespace fs = std::filesystem;


std::string OpenError(const std::string& name) {
  return sj("ファイル ") + name + sj(" は開けません") + ".";
}
std::string CreateError(const std::string& name) {
  return sj("ファイル ") + name + sj(" を作成できません") + ".";
}

std::string Dictionary() {
  return sj("おはよう") + kCRLF + sj("おはようございます") + kCRLF + sj("猫") + kCRLF +
         sj("にゃーん") + kCRLF;
}
std::string Monologues() { return sj("暇だなぁ") + kCRLF + sj("お腹すいた") + kCRLF; }

enum class Bad { Missing, Folder, Unreadable };
const char* Name(Bad b) {
  return b == Bad::Missing ? "missing" : b == Bad::Folder ? "a folder" : "unreadable";
}

void MakeBad(const std::string& name, Bad how) {
  switch (how) {
    case Bad::Missing:
      fs::remove(name);
      break;
    case Bad::Folder:
      fs::remove(name);
      fs::create_directory(name);
      break;
    case Bad::Unreadable:
      ::chmod(name.c_str(), 0);
      break;
  }
}

// One handler meeting a file it cannot read. `before` sets the window up,
// `after` checks what the Part says stays and what changes.
struct OpenCase {
  const char* what;
  std::string file;
  std::function<void(World&)> before;
  std::function<void(World&)> run;
  std::function<void(World&, Checks&)> after;
};

std::vector<OpenCase> OpenCases() {
  return {
      {"Talk", "data.txt",
       [](World& w) {
         SetMode(w.f(), 2);
         w.f().mouthFlapTimer.SetEnabled(false);
         w.Type("こんにちは");
       },
       [](World& w) { w.f().Talk(); },
       [](World& w, Checks& c) {
         // Only the focus and the random generator have moved.
         CHECK(c, w.f().inputLine.Text == sj("こんにちは"));
         CHECK(c, w.f().speech.Caption.empty());
         CHECK(c, !w.f().mouthFlapTimer.Enabled());
         CHECK(c, w.f().idleTimer.Interval() == 3000u);
         CHECK(c, w.f().talkButton.Enabled && !w.f().teachButton.Enabled && !w.f().dontTeachButton.Enabled);
         CHECK(c, w.f().pendingQuestion.Text.empty());
       }},
      {"Talk in no boke", "data.txt",
       [](World& w) {
         SetMode(w.f(), 3);
         w.Type("おはよう");
       },
       [](World& w) { w.f().Talk(); },
       [](World& w, Checks& c) {
         CHECK(c, w.f().inputLine.Text == sj("おはよう"));
         CHECK(c, w.f().speech.Caption.empty());
         CHECK(c, w.f().talkButton.Enabled);
       }},
      {"Teach", "data.txt",
       [](World& w) {
         w.f().idleTimer.SetInterval(60000);
         AskQuestion(w.f(), sj("犬"));
         w.Type("わんわん");
       },
       [](World& w) { w.f().Teach(); },
       [](World& w, Checks& c) {
         // Nothing but the focus has changed: the question stays pending.
         CHECK(c, w.f().pendingQuestion.Text == sj("犬"));
         CHECK(c, w.f().inputLine.Text == sj("わんわん"));
         CHECK(c, w.f().speech.Caption.empty());
         CHECK(c, w.f().idleTimer.Interval() == 60000u);
         CHECK(c, !w.f().talkButton.Enabled && w.f().teachButton.Enabled && w.f().dontTeachButton.Enabled);
       }},
      {"Monologue", "hitori.txt",
       [](World& w) {
         w.f().idleTimer.SetInterval(60000);
         w.f().mouthFlapTimer.SetEnabled(false);
         w.Type("眠いなぁ");
       },
       [](World& w) { w.f().Monologue(); },
       [](World& w, Checks& c) {
         CHECK(c, w.f().inputLine.Text == sj("眠いなぁ"));
         CHECK(c, w.f().speech.Caption.empty());
         CHECK(c, !w.f().mouthFlapTimer.Enabled());
         CHECK(c, w.f().idleTimer.Interval() == 60000u);
       }},
      {"idle tick, rank", "data.txt",
       [](World& w) {
         w.f().rank.Caption = "old rank";
         w.f().idleTimer.SetInterval(5100);
       },
       [](World& w) { w.f().IdleTick(); },
       [](World& w, Checks& c) {
         // The tick ends at its first step: no rank, no mouth, no countdown.
         CHECK(c, w.f().rank.Caption == "old rank");
         CHECK(c, w.f().mouthFlapTimer.Interval() == 3500u);
         CHECK(c, w.f().idleTimer.Interval() == 5100u);
         CHECK(c, w.f().idleTimer.Enabled());
         CHECK(c, w.f().speech.Caption.empty());
       }},
      {"idle tick, monologue line", "hitori.txt",
       [](World& w) {
         w.f().idleTimer.SetInterval(5100);
         w.f().mouthFlapTimer.SetEnabled(false);
       },
       [](World& w) { w.f().IdleTick(); },
       [](World& w, Checks& c) {
         // Rank and countdown are done; no line is spoken.
         CHECK(c, w.f().rank.Caption == sj("ＲＡＮＫ：　トカゲ級"));
         CHECK(c, w.f().mouthFlapTimer.Interval() == 110u);
         CHECK(c, w.f().idleTimer.Interval() == 5099u);
         CHECK(c, w.f().speech.Caption.empty());
         CHECK(c, !w.f().mouthFlapTimer.Enabled());
       }},
      {"Create guest file", "data.txt", [](World& w) { w.f().idleTimer.SetInterval(5100); },
       [](World& w) { w.f().CreateGuestFile(); },
       [](World& w, Checks& c) {
         CHECK(c, !FileExists("guest.txt"));
         CHECK(c, w.f().idleTimer.Interval() == 5100u);
         CHECK(c, w.f().speech.Caption.empty());
       }},
      {"guest tick, reply dictionary", "data.txt",
       [](World& w) {
         WriteFile("guest.txt", Dictionary());
         w.f().guestTimer.SetEnabled(true);
         w.f().guestTimer.SetInterval(guest::kPersonaAnswers);
         w.Type("猫");
       },
       [](World& w) { w.f().GuestTick(); },
       [](World& w, Checks& c) {
         // idleTimer went off first and stays off; the guest keeps ticking.
         CHECK(c, !w.f().idleTimer.Enabled());
         CHECK(c, w.f().guestTimer.Enabled());
         CHECK(c, w.f().guestTimer.Interval() == guest::kPersonaAnswers);
         CHECK(c, w.f().inputLine.Text == sj("猫"));
         CHECK(c, w.f().speech.Caption.empty());
       }},
  };
}

class OpenFaults : public ::testing::TestWithParam<Bad> {};

TEST_P(OpenFaults, EndTheHandlerWithTheOpenErrorAndChangeNoFile) {
  const Bad how = GetParam();
  for (const OpenCase& k : OpenCases()) {
    SCOPED_TRACE(std::string(k.what) + ", " + k.file + " " + Name(how));
    World w;
    WriteFile("data.txt", Dictionary());
    WriteFile("hitori.txt", Monologues());
    k.before(w);
    MakeBad(k.file, how);
    const auto entries = Entries();
    // Root reads every file: an unreadable one needs another user.
    const auto inChild = how == Bad::Unreadable ? AsNobody : InChild;
    inChild([&](Checks& c) {
      w.Run([&] { k.run(w); });
      CHECK(c, w.report.messages == std::vector<std::string>{OpenError(k.file)});
      CHECK(c, LineList::InstanceCount() == 0);
      k.after(w, c);
      CHECK(c, Entries() == entries);
      if (k.file != "data.txt") CHECK(c, ReadFile("data.txt") == Dictionary());
      if (k.file != "hitori.txt") CHECK(c, ReadFile("hitori.txt") == Monologues());
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, OpenFaults,
                         ::testing::Values(Bad::Missing, Bad::Folder, Bad::Unreadable),
                         [](const auto& info) {
                           return std::string(info.param == Bad::Missing  ? "Missing"
                                              : info.param == Bad::Folder ? "Folder"
                                                                          : "Unreadable");
                         });

// guest.txt is asked for with Exists: gone or a folder ends guest mode
// quietly; a file that is there but unreadable is an error like any other.
TEST(GuestFileFaults, MissingOrFolderEndsGuestModeUnreadableIsReported) {
  for (const Bad how : {Bad::Missing, Bad::Folder, Bad::Unreadable}) {
    SCOPED_TRACE(Name(how));
    World w;
    WriteFile("data.txt", Dictionary());
    WriteFile("guest.txt", Dictionary());
    Persona& f = w.f();
    w.Run([&] { f.StartGuest(); });
    f.guestTimer.SetInterval(guest::kPersonaAnswers);
    w.Type("猫");
    MakeBad("guest.txt", how);
    // Root reads every file: an unreadable one needs another user.
    const auto inChild = how == Bad::Unreadable ? AsNobody : InChild;
    inChild([&](Checks& c) {
      w.Run([&] { f.GuestTick(); });
      CHECK(c, LineList::InstanceCount() == 0);
      if (how == Bad::Unreadable) {
        CHECK(c, w.report.messages == std::vector<std::string>{OpenError("guest.txt")});
        CHECK(c, !f.idleTimer.Enabled());
        CHECK(c, f.guestTimer.Enabled());
        CHECK(c, f.inputLine.Text == sj("猫"));
      } else {
        CHECK(c, w.report.messages.empty());
        CHECK(c, f.speech.Caption == sj("ゲストファイルがありません。"));
        CHECK(c, f.idleTimer.Enabled());
        CHECK(c, !f.guestTimer.Enabled());
        CHECK(c, f.guestTimer.Interval() == guest::kPersonaAnswers);
        CHECK(c, f.talkButton.Enabled && f.monologueButton.Enabled && f.guestButton.Enabled);
        CHECK(c, !f.endGuestButton.Enabled);
      }
      CHECK(c, ReadFile("data.txt") == Dictionary());
    });
  }
}

// A file she may read but not write: the save fails with the create error,
// the file keeps every byte, and no temporary file is left beside it.
struct CreateCase {
  const char* what;
  std::string file;
  std::function<void(World&)> before;
  std::function<void(World&)> run;
  std::function<void(World&, Checks&)> after;
};

TEST(CreateFaults, ReadOnlyFileIsUnchangedByteForByte) {
  // Lone LF and a final line without a break: a save would have changed both.
  const std::string oldBytes = sj("古い") + "\n" + sj("ファイル") + "\r" + sj("です");
  const CreateCase cases[] = {
      {"Teach", "data.txt",
       [](World& w) {
         w.f().idleTimer.SetInterval(60000);
         AskQuestion(w.f(), sj("犬"));
         w.Type("わんわん");
       },
       [](World& w) { w.f().Teach(); },
       [](World& w, Checks& c) {
         // The question was already taken from pendingQuestion; the answer stays.
         CHECK(c, w.f().pendingQuestion.Text.empty());
         CHECK(c, w.f().inputLine.Text == sj("わんわん"));
         CHECK(c, w.f().speech.Caption.empty());
         CHECK(c, w.f().idleTimer.Interval() == 60000u);
         CHECK(c, !w.f().talkButton.Enabled && w.f().teachButton.Enabled && w.f().dontTeachButton.Enabled);
       }},
      {"Monologue", "hitori.txt",
       [](World& w) {
         w.f().mouthFlapTimer.SetEnabled(false);
         w.Type("眠いなぁ");
       },
       [](World& w) { w.f().Monologue(); },
       [](World& w, Checks& c) {
         CHECK(c, w.f().inputLine.Text == sj("眠いなぁ"));
         CHECK(c, w.f().speech.Caption.empty());
         CHECK(c, !w.f().mouthFlapTimer.Enabled());
       }},
      {"Create guest file", "guest.txt", [](World& w) { w.f().idleTimer.SetInterval(5100); },
       [](World& w) { w.f().CreateGuestFile(); },
       [](World& w, Checks& c) {
         CHECK(c, w.f().idleTimer.Interval() == 5100u);
         CHECK(c, w.f().speech.Caption.empty());
       }},
      {"guest learns", "data.txt",
       [](World& w) {
         Persona& f = w.f();
         WriteFile("guest.txt", Dictionary());
         f.guestTimer.SetEnabled(true);
         f.guestTimer.SetInterval(guest::kPersonaLearns);
         f.speech.Caption = sj("なるほど！");
         f.pendingQuestion.Text = sj("犬");
         f.inputLine.Text = sj("わんわん");
       },
       [](World& w) { w.f().GuestTick(); },
       [](World& w, Checks& c) {
         // The state stays "learns", so the next tick tries again.
         CHECK(c, w.f().speech.Caption == sj("なるほど！"));
         CHECK(c, w.f().pendingQuestion.Text == sj("犬"));
         CHECK(c, w.f().inputLine.Text == sj("わんわん"));
         CHECK(c, w.f().guestTimer.Interval() == guest::kPersonaLearns);
       }},
  };
  for (const CreateCase& k : cases) {
    SCOPED_TRACE(k.what);
    World w;
    WriteFile("data.txt", Dictionary());
    WriteFile("hitori.txt", Monologues());
    k.before(w);
    WriteFile(k.file, oldBytes);
    // Her own file, made read-only.
    ::chown(k.file.c_str(), kNobody, kNobody);
    ::chmod(k.file.c_str(), 0444);
    const auto entries = Entries();
    AsNobody([&](Checks& c) {
      w.Run([&] { k.run(w); });
      CHECK(c, w.report.messages == std::vector<std::string>{CreateError(k.file)});
      CHECK(c, LineList::InstanceCount() == 0);
      CHECK(c, ReadFile(k.file) == oldBytes);
      CHECK(c, Entries() == entries);
      k.after(w, c);
    });
  }
}

TEST(CreateFaults, FolderInPlaceOfTheGuestFile) {
  World w;
  WriteFile("data.txt", Dictionary());
  fs::create_directory("guest.txt");
  w.Run([&] { w.f().CreateGuestFile(); });
  EXPECT_EQ(w.report.messages, std::vector<std::string>{CreateError("guest.txt")});
  EXPECT_TRUE(fs::is_directory("guest.txt"));
  EXPECT_EQ(ReadFile("data.txt"), Dictionary());
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

// A symbolic link data.txt (a dictionary kept elsewhere) stays a link; what
// she learns goes to the file it points to.
TEST(Links, TeachWritesThroughTheLinkAndKeepsIt) {
  World w;
  fs::create_directory("store");
  WriteFile("store/mine.txt", Dictionary());
  fs::create_symlink("store/mine.txt", "data.txt");
  WriteFile("hitori.txt", Monologues());
  AskQuestion(w.f(), sj("犬"));
  w.Type("わんわん");
  w.Run([&] { w.f().Teach(); });
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_TRUE(fs::is_symlink("data.txt"));
  EXPECT_EQ(fs::read_symlink("data.txt"), fs::path("store/mine.txt"));
  EXPECT_EQ(ReadFile("store/mine.txt"), Dictionary() + sj("犬") + kCRLF + sj("わんわん") + kCRLF);
  // And the next Talk finds it through the link.
  SetMode(w.f(), 3);
  w.Type("犬");
  w.Run([&] { w.f().Talk(); });
  EXPECT_EQ(w.f().speech.Caption, sj("わんわん"));
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

}  // namespace
}  // namespace mirufe::testing
