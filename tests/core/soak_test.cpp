// Days of her life on the virtual clock: idle chatter, away scenes, hiding,
// a user who talks, teaches, declines and adds monologue lines, and guest
// visits that teach her more. After every handler and every tick no line
// list is left and nothing was reported; at every hour her files hold whole,
// live pairs with everything she was taught in place.
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "linefiles/linelist.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

class Soak {
 public:
  Soak() : rng_(20251215) {
    std::string data;
    for (int i = 0; i < 20; ++i) {
      const std::string q = sj("はじめの質問") + std::to_string(i);
      const std::string a = sj("はじめの答え") + std::to_string(i);
      data += q + kCRLF + a + kCRLF;
      taught_.push_back({q, a});
    }
    WriteFile("data.txt", data);
    std::string hitori = sj("暇だなぁ") + kCRLF + sj("お腹すいた") + kCRLF + sj("いい天気") + kCRLF;
    // Her departure lines, so the away scenes come up now and then.
    hitori += sj("ちょっとトイレに行ってくるね。") + kCRLF + sj("ちょっとシャワー浴びてくるね。") +
              kCRLF + sj("もう、限界。少し寝かせてもらうわ。") + kCRLF;
    WriteFile("hitori.txt", hitori);
    monologues_ = 6;
    // A guest who knows things she does not.
    std::string guest;
    for (int i = 0; i < 30; ++i) {
      const std::string q = sj("客の質問") + std::to_string(i);
      const std::string a = sj("客の答え") + std::to_string(i);
      guest += q + kCRLF + a + kCRLF;
      guestPairs_.push_back({q, a});
    }
    WriteFile("guest.txt", guest);
  }

  void Live(int days) {
    const std::uint64_t end = std::uint64_t(days) * 24 * 3600 * 1000;
    std::uint64_t nextHour = 3600 * 1000;
    while (w_.clock.now < end && !::testing::Test::HasFatalFailure()) {
      Pass(Between(10'000, 10 * 60'000));
      if (::testing::Test::HasFatalFailure()) return;
      Act();
      if (w_.clock.now >= nextHour) {
        CheckFiles();
        nextHour += 3600 * 1000;
      }
    }
    CheckFiles();
    // She did live all of it: taught, visited, away and hidden.
    ::testing::Test::RecordProperty("taught", taughtByUser_);
    ::testing::Test::RecordProperty("learnedFromGuest", static_cast<int>(learnedFromGuest_));
    ::testing::Test::RecordProperty("sceneTicks", sceneTicks_);
    EXPECT_GT(taughtByUser_, 100);
    EXPECT_GT(learnedFromGuest_, 0u);
    EXPECT_GT(sceneTicks_, 0);
    EXPECT_GT(minimised_, 0);
  }

 private:
  Persona& f() { return w_.f(); }
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Between(1, 100) <= percent; }

  // What must hold after every handler and every tick.
  void AfterHandler(const char* what) {
    ASSERT_EQ(LineList::InstanceCount(), 0) << what << " at " << w_.clock.now;
    ASSERT_TRUE(w_.report.messages.empty())
        << what << " at " << w_.clock.now << ": " << w_.report.messages.front();
    ASSERT_FALSE(f().CloseRequested()) << what;
  }

  template <class F>
  void Do(const char* what, F&& handler) {
    w_.Run(std::forward<F>(handler));
    AfterHandler(what);
  }

  // Lets virtual time pass, tick by tick, the calendar clock moving along.
  void Pass(std::uint64_t ms) {
    w_.clock.calendarFrom = 1765000000;
    w_.time.FastForwardBy(ms, [&] {
      AfterHandler("tick");
      if (::testing::Test::HasFatalFailure()) return true;
      if (f().toiletPicture.Width + f().showerPicture.Width + f().sleepPicture.Width > 0) ++sceneTicks_;
      // The user brings a hidden or away window back now and then.
      if (const auto request = f().TakeWindowRequest()) {
        if (*request == TWindowState::wsMinimized) ++minimised_;
        if (Chance(30)) f().UserRestored();
      }
      return false;
    });
  }

  void Mode() {
    const int m = Between(1, 3);
    f().strongBoke.Checked = m == 1;
    f().mildBoke.Checked = m == 2;
    f().noBoke.Checked = m == 3;
  }

  // Talk with Enter or the button, as the user would.
  void Talk(const std::string& text) {
    Mode();
    f().inputLine.Text = text;
    if (Chance(50)) {
      Do("Enter", [&] { f().OnInputKey(VK_RETURN); });
    } else {
      Do("Talk", [&] { f().Talk(); });
    }
  }

  // She asked to be taught: answer, decline, or first send nothing.
  void Answer() {
    if (Chance(5)) {
      f().inputLine.Text.clear();
      Do("Teach with nothing typed", [&] { f().Teach(); });
      ASSERT_TRUE(f().teachButton.Enabled);
    }
    if (Chance(15)) {
      Do("Escape", [&] { f().OnInputKey(VK_ESCAPE); });
      return;
    }
    const std::string q = f().pendingQuestion.Text;
    const std::string a = sj("教わった答え") + std::to_string(++answers_);
    f().inputLine.Text = a;
    if (Chance(50)) {
      Do("Enter to teach", [&] { f().OnInputKey(VK_RETURN); });
    } else {
      Do("Teach", [&] { f().Teach(); });
    }
    ASSERT_EQ(f().speech.Caption, sj("解りました。"));
    taught_.push_back({q, a});
    ++taughtByUser_;
  }

  void GuestVisit() {
    Do("Guest", [&] { f().StartGuest(); });
    const std::size_t before = LineList::Load("data.txt").LineCount();
    Pass(Between(20'000, 10 * 60'000));
    if (::testing::Test::HasFatalFailure()) return;
    Do("End guest", [&] { f().EndGuest(); });
    learnedFromGuest_ += LineList::Load("data.txt").LineCount() - before;
    // Leave no question of the guest's pending into the user's turn.
    if (f().teachButton.Enabled) Do("Escape", [&] { f().OnInputKey(VK_ESCAPE); });
  }

  void Act() {
    if (!f().talkButton.Enabled) {
      Answer();
      return;
    }
    const int roll = Between(1, 100);
    if (roll <= 35) {
      Talk(taught_[Between(0, static_cast<int>(taught_.size()) - 1)].first);
    } else if (roll <= 65) {
      Talk(sj("知らない質問") + std::to_string(++questions_));
    } else if (roll <= 80) {
      f().inputLine.Text = sj("独り言") + std::to_string(++monologues_);
      Do("Monologue", [&] { f().Monologue(); });
      ASSERT_EQ(f().speech.Caption, sj("んっ！？なんか言った？"));
      monologueLines_.push_back(sj("独り言") + std::to_string(monologues_));
    } else if (roll <= 85) {
      Talk(sj("隠れろ"));
    } else if (roll <= 90) {
      Talk(Chance(50) ? sj("占い") : sj("何時？"));
    } else {
      GuestVisit();
    }
    if (!f().talkButton.Enabled && !::testing::Test::HasFatalFailure()) Answer();
  }

  // Whole, live pairs, with every taught pair on a prompt line; every
  // monologue line in place.
  void CheckFiles() {
    {
      const LineList data = LineList::Load("data.txt");
      const std::size_t n = data.LineCount();
      ASSERT_EQ(data.LiveCount(), n) << "a line of data.txt is hidden";
      ASSERT_EQ(n % 2, 0u) << "data.txt holds a half pair";
      std::set<std::pair<std::string, std::string>> pairs;
      std::set<std::string> prompts;
      for (std::size_t i = 0; i < n; i += 2) {
        pairs.insert({std::string(data.ReadLine(i)), std::string(data.ReadLine(i + 1))});
        prompts.insert(std::string(data.ReadLine(i)));
      }
      for (const auto& p : taught_) ASSERT_TRUE(pairs.count(p)) << "lost a taught pair";
      // What the guest taught her is the guest's own answer.
      for (const auto& g : guestPairs_) {
        if (prompts.count(g.first)) {
          EXPECT_TRUE(pairs.count(g)) << "a guest pair came out wrong";
        }
      }
    }
    const LineList hitori = LineList::Load("hitori.txt");
    ASSERT_EQ(hitori.LiveCount(), hitori.LineCount());
    std::set<std::string> lines;
    for (std::size_t i = 0; i < hitori.LineCount(); ++i) lines.insert(std::string(hitori.ReadLine(i)));
    for (const auto& m : monologueLines_) ASSERT_TRUE(lines.count(m)) << "lost a monologue line";
  }

  World w_;
  std::mt19937 rng_;
  std::vector<std::pair<std::string, std::string>> taught_, guestPairs_;
  std::vector<std::string> monologueLines_;
  int answers_ = 0, questions_ = 0, monologues_ = 0;
  int taughtByUser_ = 0, sceneTicks_ = 0, minimised_ = 0;
  std::size_t learnedFromGuest_ = 0;
};

TEST(Soak, FiveDaysOfHerLifeKeepEveryFileWhole) {
  Soak soak;
  soak.Live(5);
}

}  // namespace
}  // namespace mirufe::testing
