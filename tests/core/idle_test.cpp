// The idle cycle on the virtual clock: her rank, the rhythm of chatter runs
// and pauses, the farewell and hiding ticks, the monologue draw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "linefiles/linelist.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {


struct IdleWorld : World {
  IdleWorld() {
    WriteFile("data.txt", Lines({"p", "r"}));
    WriteFile("hitori.txt", Lines({sj("ひとりごと")}));
  }
  // Runs idleTimer's tick now, as the scheduler would.
  void IdleTick() { f().Tick(f().idleTimer); }
};

TEST(IdleCycle, OneFullCycleIs200LinesIn1074900Ms) {
  IdleWorld w;
  // Only the idle tick writes the speech line here, so a non-empty speech
  // line after a tick means she said a line at that moment.
  std::vector<std::uint64_t> spokenAt;
  while (spokenAt.size() < 202) {
    w.f().speech.Caption.clear();
    w.NextTick();
    if (!w.f().speech.Caption.empty()) spokenAt.push_back(w.clock.now);
  }
  ASSERT_EQ(spokenAt[0], 3000u);  // the first line, 3 s after start, leaves a pause
  EXPECT_EQ(spokenAt[1] - spokenAt[0], 60000u);
  for (int i = 2; i <= 200; ++i) {
    EXPECT_EQ(spokenAt[i] - spokenAt[i - 1], 5199u - (i - 2)) << "line " << i;
  }
  // Lines 1..200 make one cycle; the 200th ends the run and the next pause
  // follows.
  EXPECT_EQ(spokenAt[200] - spokenAt[0], 1074900u);
  EXPECT_EQ(spokenAt[201] - spokenAt[200], 60000u);
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

TEST(IdleCycle, IntervalAfterATick) {
  struct Case {
    std::uint32_t before, after;
  } cases[] = {
      {60000, 5199}, {5199, 5198}, {5002, 5001}, {5001, 60000}, {3000, 60000},
  };
  for (const auto& c : cases) {
    IdleWorld w;
    w.time.AdvanceClockOnly(10000);
    w.f().idleTimer.SetInterval(c.before);
    w.IdleTick();
    EXPECT_EQ(w.f().idleTimer.Interval(), c.after) << c.before;
    EXPECT_TRUE(w.f().idleTimer.Enabled()) << w.Timers();
    // The next tick comes the final interval after this one.
    EXPECT_EQ(w.f().idleTimer.DueAt(), 10000u + c.after) << c.before;
    EXPECT_EQ(w.f().speech.Caption, sj("ひとりごと"));
  }
}

TEST(IdleCycle, FarewellTickClosesAfterAnOrdinaryTick) {
  IdleWorld w;
  WriteFile("data.txt", Lines({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
  w.time.AdvanceClockOnly(2000);
  w.f().idleTimer.SetInterval(4000);  // as the farewell word leaves it
  w.f().mouthFlapTimer.SetEnabled(false);
  EXPECT_FALSE(w.f().CloseRequested());
  w.Advance(4000);
  EXPECT_TRUE(w.f().CloseRequested());
  // The rest of the tick still ran: rank, mouth interval, countdown, line.
  EXPECT_EQ(w.f().rank.Caption, sj("ＲＡＮＫ：　ねこ級"));
  EXPECT_EQ(w.f().mouthFlapTimer.Interval(), 110u) << w.Timers();
  EXPECT_EQ(w.f().idleTimer.Interval(), 60000u) << w.Timers();
  EXPECT_EQ(w.f().speech.Caption, sj("ひとりごと"));
  EXPECT_EQ(w.f().WindowState(), TWindowState::wsNormal);
}

TEST(IdleCycle, HidingTickThenBackAfter120Seconds) {
  IdleWorld w;
  w.time.AdvanceClockOnly(1600);  // mouthStopTimer has just stopped the mouth
  w.f().idleTimer.SetInterval(500);  // as the hiding word leaves it
  ::unlink("hitori.txt");         // the hiding tick reads no monologue list
  w.f().rank.Caption = "old";
  w.Advance(500);

  Persona& f = w.f();
  EXPECT_TRUE(w.report.messages.empty());
  EXPECT_EQ(f.rank.Caption, sj("ＲＡＮＫ：　トカゲ級"));
  EXPECT_EQ(f.speech.Caption, sj("苦しかったぁ～。"));
  EXPECT_FALSE(f.mouthFlapTimer.Enabled());  // shown, not spoken
  EXPECT_EQ(f.mouthFlapTimer.Interval(), 110u) << w.Timers();
  EXPECT_EQ(f.TakeWindowRequest(), TWindowState::wsMinimized);
  EXPECT_FALSE(f.idleTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.idleTimer.Interval(), 60000u) << w.Timers();
  EXPECT_TRUE(f.hidingTimer.Enabled()) << w.Timers();
  EXPECT_FALSE(f.CloseRequested());

  WriteFile("hitori.txt", Lines({sj("ただいま")}));
  w.Advance(120000 - 1);
  EXPECT_EQ(f.WindowState(), TWindowState::wsMinimized);
  EXPECT_FALSE(f.idleTimer.Enabled()) << w.Timers();
  w.Advance(1);  // 120 s after the hiding tick
  EXPECT_EQ(f.TakeWindowRequest(), TWindowState::wsNormal);
  EXPECT_TRUE(f.idleTimer.Enabled()) << w.Timers();
  EXPECT_FALSE(f.hidingTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.speech.Caption, sj("苦しかったぁ～。"));
  // The cycle resumes one full pause later with a chatter run.
  const std::uint64_t back = w.clock.now;
  EXPECT_EQ(f.idleTimer.DueAt(), back + 60000) << w.Timers();
  w.Advance(60000);
  EXPECT_EQ(f.speech.Caption, sj("ただいま"));
  EXPECT_EQ(f.idleTimer.Interval(), 5199u) << w.Timers();
  EXPECT_TRUE(w.report.messages.empty());
}

TEST(IdleCycle, HidingWrittenWhileOffWaitsForIdleTimer) {
  IdleWorld w;
  w.f().idleTimer.SetEnabled(false);
  w.f().idleTimer.SetInterval(500);
  w.Advance(10000);
  EXPECT_EQ(w.f().WindowState(), TWindowState::wsNormal);
  w.f().idleTimer.SetEnabled(true);
  w.Advance(499);
  EXPECT_EQ(w.f().WindowState(), TWindowState::wsNormal);
  w.Advance(1);
  EXPECT_EQ(w.f().WindowState(), TWindowState::wsMinimized);
}

TEST(IdleCycle, RankBoundaries) {
  struct Case {
    std::size_t live;
    const char* rank;
  } cases[] = {
      {0, ""},
      {1, "ＲＡＮＫ：　トカゲ級"},       {10, "ＲＡＮＫ：　トカゲ級"},
      {11, "ＲＡＮＫ：　ねこ級"},         {50, "ＲＡＮＫ：　ねこ級"},
      {51, "ＲＡＮＫ：　いぬ級"},         {100, "ＲＡＮＫ：　いぬ級"},
      {101, "ＲＡＮＫ：　さる級"},        {150, "ＲＡＮＫ：　さる級"},
      {151, "ＲＡＮＫ：　イルカ級"},      {200, "ＲＡＮＫ：　イルカ級"},
      {201, "ＲＡＮＫ：　チンパンジー級"}, {250, "ＲＡＮＫ：　チンパンジー級"},
      {251, "ＲＡＮＫ：　赤ちゃん級"},    {300, "ＲＡＮＫ：　赤ちゃん級"},
      {301, "ＲＡＮＫ：　幼児級"},        {400, "ＲＡＮＫ：　幼児級"},
      {401, "ＲＡＮＫ：　小学生級"},      {500, "ＲＡＮＫ：　小学生級"},
      {501, "ＲＡＮＫ：　中学生級"},      {1000, "ＲＡＮＫ：　中学生級"},
      {1001, "ＲＡＮＫ：　高校生級"},     {5000, "ＲＡＮＫ：　高校生級"},
      {5001, "ＲＡＮＫ：　大学生級"},     {10000, "ＲＡＮＫ：　大学生級"},
      {10001, "ＲＡＮＫ：　社会人級"},
  };
  IdleWorld w;
  for (const auto& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < c.live; ++i) text += "L" + std::to_string(i) + "\r\n";
    // Lines after the first empty line never count.
    text += "\r\nafter\r\nthe\r\nend\r\n";
    WriteFile("data.txt", text);
    w.IdleTick();
    EXPECT_EQ(w.f().rank.Caption, sj(c.rank)) << c.live;
  }
  EXPECT_TRUE(w.report.messages.empty());
}

TEST(IdleCycle, UnreadableDictionaryEndsTheTickBeforeAnything) {
  IdleWorld w;
  ::unlink("data.txt");
  w.f().rank.Caption = "old rank";
  w.f().speech.Caption = "old speech";
  w.Advance(3000);
  ASSERT_EQ(w.report.messages.size(), 1u);
  EXPECT_EQ(w.report.messages[0], sj("ファイル data.txt は開けません") + ".");
  EXPECT_EQ(w.f().rank.Caption, "old rank");
  EXPECT_EQ(w.f().speech.Caption, "old speech");
  EXPECT_EQ(w.f().mouthFlapTimer.Interval(), 3500u) << w.Timers();
  EXPECT_EQ(w.f().idleTimer.Interval(), 3000u) << w.Timers();
  // The next tick, one unchanged interval later, fails the same way.
  w.Advance(3000);
  EXPECT_EQ(w.report.messages.size(), 2u);
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

TEST(IdleCycle, UnreadableMonologueListKeepsTheRhythm) {
  IdleWorld w;
  ::unlink("hitori.txt");
  w.f().speech.Caption = "old speech";
  w.time.AdvanceClockOnly(1600);
  w.Advance(1400);  // the first idle tick, at 3000
  ASSERT_EQ(w.report.messages.size(), 1u);
  EXPECT_EQ(w.report.messages[0], sj("ファイル hitori.txt は開けません") + ".");
  EXPECT_EQ(w.f().rank.Caption, sj("ＲＡＮＫ：　トカゲ級"));
  EXPECT_EQ(w.f().idleTimer.Interval(), 60000u) << w.Timers();
  EXPECT_EQ(w.f().speech.Caption, "old speech");
  EXPECT_FALSE(w.f().mouthFlapTimer.Enabled()) << w.Timers();
  EXPECT_EQ(LineList::InstanceCount(), 0);
}

// A monologue list without a live line leaves her nothing to say: the tick
// stays silent, raises no error and the rhythm goes on.
TEST(IdleCycle, MonologueListWithoutLiveLineStaysSilent) {
  for (const std::string& hitori : {std::string(), std::string("\r\nlater\r\n")}) {
    IdleWorld w;
    WriteFile("hitori.txt", hitori);
    w.f().speech.Caption = "old speech";
    w.time.AdvanceClockOnly(1600);
    w.Advance(1400);
    EXPECT_TRUE(w.report.messages.empty());
    EXPECT_EQ(w.f().rank.Caption, sj("ＲＡＮＫ：　トカゲ級"));
    EXPECT_EQ(w.f().idleTimer.Interval(), 60000u) << w.Timers();
    EXPECT_TRUE(w.f().idleTimer.Enabled()) << w.Timers();
    EXPECT_EQ(w.f().speech.Caption, "old speech");
    EXPECT_FALSE(w.f().mouthFlapTimer.Enabled()) << w.Timers();
    w.Advance(60000);
    EXPECT_EQ(w.f().idleTimer.Interval(), 5199u) << w.Timers();
    EXPECT_TRUE(w.report.messages.empty());
  }
}

TEST(IdleCycle, DrawPicksTheLineOfTheReseededDraw) {
  IdleWorld w;
  const std::vector<std::string> lines = {"a", "b", "c", "d", "e"};
  WriteFile("hitori.txt", Lines(lines) + "\r\nnever\r\n");
  for (unsigned index = 0; index < lines.size(); ++index) {
    w.clock.seconds = SecondsFor(5, index);
    w.IdleTick();
    EXPECT_EQ(w.f().speech.Caption, lines[index]);
  }
}

TEST(IdleCycle, DepartureLineFromTheMonologueList) {
  IdleWorld w;
  const std::vector<std::string> lines = {sj("今日はいい天気"), sj("ちょっとシャワー浴びてくるね。"),
                                          sj("おなかすいた")};
  WriteFile("hitori.txt", Lines(lines));
  w.clock.seconds = SecondsFor(3, 1);
  w.time.AdvanceClockOnly(1600);
  w.IdleTick();  // 3000 becomes 60000
  Persona& f = w.f();
  EXPECT_EQ(f.speech.Caption, lines[1]);
  EXPECT_TRUE(f.mouthFlapTimer.Enabled());  // said with the mouth moving
  EXPECT_FALSE(f.idleTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.idleTimer.Interval(), 60000u) << w.Timers();
  EXPECT_TRUE(f.showerTimer.Enabled()) << w.Timers();
  EXPECT_FALSE(f.toiletTimer.Enabled() || f.sleepTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.WindowState(), TWindowState::wsNormal);  // the first away tick minimises
}

TEST(IdleCycle, NearMissesOfDepartureLinesAreOrdinaryLines) {
  const std::string nearMisses[] = {
      sj("ちょっとトイレに行ってくるね。") + " ",
      sj("ちょっとトイレに行ってくるね") + ".",
      sj("もう、限界。少し寝かせてもらうわ"),
      " " + sj("ちょっとシャワー浴びてくるね。"),
  };
  for (const auto& line : nearMisses) {
    IdleWorld w;
    WriteFile("hitori.txt", Lines({line}));
    w.IdleTick();
    EXPECT_EQ(w.f().speech.Caption, line);
    EXPECT_TRUE(w.f().idleTimer.Enabled()) << w.Timers();
    EXPECT_FALSE(w.f().toiletTimer.Enabled() || w.f().showerTimer.Enabled() || w.f().sleepTimer.Enabled()) << w.Timers();
  }
}

}  // namespace
}  // namespace mirufe::testing
