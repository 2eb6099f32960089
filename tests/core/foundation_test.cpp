// The shared ground every handler stands on: timers, draws, the report's
// full stop, the texts' bytes; and the tests' own checks in a child.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "generated/texts.h"
#include "support/child.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

TEST(Random, DrawsFromStateOneAndReseedThrowsTheFirstAway) {
  Random r;
  r.SetState(1);
  EXPECT_EQ(r.Draw(), 346);
  EXPECT_EQ(r.Draw(), 130);
  EXPECT_EQ(r.Draw(), 10982);
  EXPECT_EQ(r.Draw(), 1090);
  r.Reseed(1);
  EXPECT_EQ(r.Draw(), 130);
  EXPECT_EQ(r.Draw(), 10982);
  EXPECT_EQ(r.Draw(), 1090);
}

TEST(Random, SkipLandsWhereAsManyDrawsWould) {
  // Lengths around the powers of two the jump is made of, and one past
  // the 32 bits of the state's period.
  for (const std::uint64_t n : {0ull, 1ull, 2ull, 3ull, 7ull, 8ull, 255ull, 1000ull, 65537ull, 3'000'001ull,
                                (1ull << 32) + 5}) {
    for (const std::uint32_t seed : {0u, 1u, 0xDEADBEEFu}) {
      Random skipped, drawn;
      skipped.SetState(seed);
      drawn.SetState(seed);
      skipped.Skip(n);
      for (std::uint64_t k = 0; k < n % (1ull << 32); ++k) drawn.Draw();
      EXPECT_EQ(skipped.State(), drawn.State()) << "n=" << n << " seed=" << seed;
    }
  }
}

TEST(Random, ReseedWithinOneSecondRepeatsTheDraws) {
  World w;
  w.clock.seconds = 1765000000;
  w.f().Reseed();
  const int a = w.f().RandomDraw();
  w.time.AdvanceClockOnly(900);  // the monotonic clock moves, the second does not
  w.f().Reseed();
  EXPECT_EQ(w.f().RandomDraw(), a);
}

TEST(Timers, SameValueKeepsTheCountdownNewValueRestartsIt) {
  World w;
  // idleTimer starts on at 3000. Setting 3000 again must not postpone it.
  w.time.AdvanceClockOnly(2000);
  w.f().idleTimer.SetInterval(3000);
  EXPECT_EQ(*w.f().NextTimerDue(), 1500u);  // mouthStopTimer first
  EXPECT_EQ(w.f().idleTimer.DueAt(), 3000u) << w.Timers();
  // 60000 then 3000: the next tick comes 3 s after the change.
  w.f().idleTimer.SetInterval(60000);
  w.time.AdvanceClockOnly(500);  // now 2500
  w.f().idleTimer.SetInterval(3000);
  EXPECT_EQ(w.f().idleTimer.DueAt(), 5500u) << w.Timers();
  // Switching a running timer on again changes nothing.
  w.f().mouthFlapTimer.SetEnabled(true);
  EXPECT_EQ(w.f().mouthFlapTimer.DueAt(), 3500u) << w.Timers();
}

TEST(Timers, IntervalSurvivesWhileOffAndOnStartsAFullInterval) {
  World w;
  w.f().idleTimer.SetEnabled(false);
  w.f().idleTimer.SetInterval(500);
  w.time.AdvanceClockOnly(10000);
  EXPECT_EQ(w.f().idleTimer.Interval(), 500u) << w.Timers();
  w.f().idleTimer.SetEnabled(true);
  EXPECT_EQ(w.f().idleTimer.DueAt(), 10500u) << w.Timers();
}

TEST(Timers, LateTicksDoNotPileUp) {
  World w;
  // Nothing ran for 10 s: mouthStopTimer (1500 ms) is six periods behind, yet only
  // one of its ticks waits, and the next after it comes a period later.
  w.time.AdvanceClockOnly(10000);
  int mouthStopTicks = 0;
  while (auto due = w.f().NextTimerDue()) {
    if (*due > w.clock.now) break;
    const auto before = w.f().mouthStopTimer.DueAt();
    w.f().DeliverDueTick();
    if (w.f().mouthStopTimer.DueAt() != before) ++mouthStopTicks;
  }
  EXPECT_EQ(mouthStopTicks, 1);
  EXPECT_GT(w.f().mouthStopTimer.DueAt(), w.clock.now);
}

TEST(Report, FullStopRule) {
  struct Case {
    std::string message, shown;
  } cases[] = {
      {sj("ファイル data.txt は開けません"), sj("ファイル data.txt は開けません") + "."},
      {"Done.", "Done."},
      {"Done!", "Done!"},
      {"abc", "abc."},
      {"a-", "a-"},
      {sj("ストリームへの書き込みエラー"), sj("ストリームへの書き込みエラー") + "."},
      {"", ""},
      // A trail byte that looks like "." is part of its character.
      {std::string("\x81\x2E", 2), std::string("\x81\x2E.", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportText(c.message), c.shown);
}

TEST(Texts, MarksAndWaveDashAreTheWindowsBytes) {
  EXPECT_EQ(texts::kMarkMaru, "\x81\x42");
  EXPECT_EQ(texts::kMarkExclaim, "\x81\x49");
  EXPECT_EQ(texts::kMarkQuestion, "\x81\x48");
  EXPECT_EQ(texts::kSayFarewell, sj("また遊んでねぇ") + "\x81\x60\x81\x42");
  EXPECT_EQ(texts::kSayTeachMe, sj("なんて答えていいのか解らないわ...") + "\x81\x40" + sj("教えて..."));
}

TEST(Form, StartState) {
  World w;
  Persona& f = w.f();
  EXPECT_TRUE(f.talkButton.Enabled);
  EXPECT_FALSE(f.teachButton.Enabled);
  EXPECT_FALSE(f.dontTeachButton.Enabled);
  EXPECT_TRUE(f.monologueButton.Enabled);
  EXPECT_TRUE(f.createGuestFileButton.Enabled);
  EXPECT_TRUE(f.guestButton.Enabled);
  EXPECT_FALSE(f.endGuestButton.Enabled);
  EXPECT_FALSE(f.createGuestFileButton.TabStop);
  EXPECT_TRUE(f.mildBoke.Checked);
  EXPECT_FALSE(f.strongBoke.Checked || f.noBoke.Checked);
  EXPECT_EQ(f.face.Width, 100);
  EXPECT_EQ(f.mouthOpen.Width + f.toiletPicture.Width + f.showerPicture.Width + f.sleepPicture.Width, 0);
  const TTimer* timers[] = {&f.idleTimer, &f.mouthFlapTimer, &f.mouthStopTimer, &f.guestTimer,
                            &f.hidingTimer, &f.toiletTimer, &f.showerTimer, &f.sleepTimer};
  const bool on[] = {true, true, true, false, false, false, false, false};
  const unsigned interval[] = {3000, 3500, 1500, 1000, 120000, 2000, 2500, 3000};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(timers[i]->Enabled(), on[i]) << "Timer" << i + 1;
    EXPECT_EQ(timers[i]->Interval(), interval[i]) << "Timer" << i + 1;
  }
  EXPECT_EQ(f.WindowState(), TWindowState::wsNormal);
}

TEST(Form, WindowStateChangesOnlyOnAChange) {
  World w;
  w.f().Restore();
  EXPECT_FALSE(w.f().TakeWindowRequest());
  w.f().Minimize();
  EXPECT_EQ(w.f().TakeWindowRequest(), TWindowState::wsMinimized);
  w.f().Minimize();
  EXPECT_FALSE(w.f().TakeWindowRequest());
  w.f().UserRestored();
  w.f().Minimize();
  EXPECT_EQ(w.f().TakeWindowRequest(), TWindowState::wsMinimized);
}

// Were a child's checks lost on the way, every test that drops to another
// user would pass whatever the child saw.
TEST(ChildChecks, FailuresThrowsAndDeathsFailTheTestInTheParent) {
  EXPECT_NONFATAL_FAILURE(InChild([](Checks& c) { CHECK(c, 1 + 1 == 3); }), "1 + 1 == 3");
  EXPECT_NONFATAL_FAILURE(InChild([](Checks& c) { CHECK_EQ(c, std::string("a"), "b"); }), "actual: \"a\"");
  EXPECT_NONFATAL_FAILURE(InChild([](Checks&) { throw std::runtime_error("lost"); }), "threw: lost");
  EXPECT_NONFATAL_FAILURE(InChild([](Checks&) { std::raise(SIGKILL); }), "signal 9");
  EXPECT_EQ(InChild([](Checks& c) { CHECK(c, 1 + 1 == 2); }), std::nullopt);
  // A skip ends the child: no check after it runs.
  EXPECT_EQ(InChild([](Checks& c) {
              c.Skip("no such mount here");
              CHECK(c, false);
            }),
            std::optional<std::string>("no such mount here"));
  // Root ignores permissions, so the unprivileged part is never root.
  AsNobody([](Checks& c) { CHECK(c, ::geteuid() != 0); });
}

}  // namespace
}  // namespace mirufe::testing
