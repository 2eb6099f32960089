// The shared ground every handler stands on: timers, draws, the report's
// full stop, the texts' bytes.
#include <gtest/gtest.h>

#include "generated/texts.h"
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

TEST(Random, ReseedWithinOneSecondRepeatsTheDraws) {
  World w;
  w.clock.seconds = 1765000000;
  w.f().Reseed();
  const int a = w.f().Draw();
  w.time.AdvanceClockOnly(900);  // the monotonic clock moves, the second does not
  w.f().Reseed();
  EXPECT_EQ(w.f().Draw(), a);
}

TEST(Timers, SameValueKeepsTheCountdownNewValueRestartsIt) {
  World w;
  // Timer1 starts on at 3000. Setting 3000 again must not postpone it.
  w.time.AdvanceClockOnly(2000);
  w.f().Timer1.SetInterval(3000);
  EXPECT_EQ(*w.f().NextTimerDue(), 1500u);  // Timer3 first
  EXPECT_EQ(w.f().Timer1.DueAt(), 3000u) << w.Timers();
  // 60000 then 3000: the next tick comes 3 s after the change.
  w.f().Timer1.SetInterval(60000);
  w.time.AdvanceClockOnly(500);  // now 2500
  w.f().Timer1.SetInterval(3000);
  EXPECT_EQ(w.f().Timer1.DueAt(), 5500u) << w.Timers();
  // Switching a running timer on again changes nothing.
  w.f().Timer2.SetEnabled(true);
  EXPECT_EQ(w.f().Timer2.DueAt(), 3500u) << w.Timers();
}

TEST(Timers, IntervalSurvivesWhileOffAndOnStartsAFullInterval) {
  World w;
  w.f().Timer1.SetEnabled(false);
  w.f().Timer1.SetInterval(500);
  w.time.AdvanceClockOnly(10000);
  EXPECT_EQ(w.f().Timer1.Interval(), 500u) << w.Timers();
  w.f().Timer1.SetEnabled(true);
  EXPECT_EQ(w.f().Timer1.DueAt(), 10500u) << w.Timers();
}

TEST(Timers, LateTicksDoNotPileUp) {
  World w;
  // Nothing ran for 10 s: Timer3 (1500 ms) is six periods behind, yet only
  // one of its ticks waits, and the next after it comes a period later.
  w.time.AdvanceClockOnly(10000);
  int timer3Ticks = 0;
  while (auto due = w.f().NextTimerDue()) {
    if (*due > w.clock.now) break;
    const auto before = w.f().Timer3.DueAt();
    w.f().DeliverDueTick();
    if (w.f().Timer3.DueAt() != before) ++timer3Ticks;
  }
  EXPECT_EQ(timer3Ticks, 1);
  EXPECT_GT(w.f().Timer3.DueAt(), w.clock.now);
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
  TForm1& f = w.f();
  EXPECT_TRUE(f.Button1.Enabled);
  EXPECT_FALSE(f.Button2.Enabled);
  EXPECT_FALSE(f.Button3.Enabled);
  EXPECT_TRUE(f.Button4.Enabled);
  EXPECT_TRUE(f.Button5.Enabled);
  EXPECT_TRUE(f.Button6.Enabled);
  EXPECT_FALSE(f.Button7.Enabled);
  EXPECT_FALSE(f.Button5.TabStop);
  EXPECT_TRUE(f.RadioButton2.Checked);
  EXPECT_FALSE(f.RadioButton1.Checked || f.RadioButton3.Checked);
  EXPECT_EQ(f.Image1.Width, 100);
  EXPECT_EQ(f.Image2.Width + f.Image3.Width + f.Image4.Width + f.Image5.Width, 0);
  const TTimer* timers[] = {&f.Timer1, &f.Timer2, &f.Timer3, &f.Timer4,
                            &f.Timer5, &f.Timer6, &f.Timer7, &f.Timer8};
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

}  // namespace
}  // namespace mirufe::testing
