// The mouth and the away scenes on the virtual clock: how long each lasts,
// what the user sees meanwhile, and the state she comes back in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/world.h"

namespace mirufe::testing {
namespace {


TEST(Mouth, FlapTogglesOnlyAFullWidthOpenMouth) {
  struct Case {
    int before, after;
  } cases[] = {{0, 100}, {100, 0}, {50, 100}, {101, 100}};
  World w;
  for (const auto& c : cases) {
    w.f().mouthOpen.Width = c.before;
    w.f().MouthFlapTick();
    EXPECT_EQ(w.f().mouthOpen.Width, c.after) << c.before;
  }
}

TEST(Mouth, StartValueKeepsItStillUntilTheFirstIdleTick) {
  World w;
  WriteFile("data.txt", "");
  WriteFile("hitori.txt", Lines({"x"}));
  w.time.AdvanceClockOnly(100);
  w.f().Speak("early");
  int changes = 0;
  int last = w.f().mouthOpen.Width;
  while (w.clock.now < 1500) {
    w.NextTick();
    if (w.f().mouthOpen.Width != last) ++changes, last = w.f().mouthOpen.Width;
  }
  // mouthFlapTimer still had 3500: mouthStopTimer stopped it before it ever ticked.
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(w.f().mouthFlapTimer.Enabled()) << w.Timers();
  EXPECT_EQ(w.f().mouthFlapTimer.Interval(), 3500u) << w.Timers();
}

TEST(Mouth, FlapsEvery110MsUntilTheNextStop) {
  World w;
  WriteFile("data.txt", "");
  WriteFile("hitori.txt", Lines({"x"}));
  w.Advance(3000);  // first idle tick (110 from now on) and mouthStopTimer's second stop
  ASSERT_EQ(w.f().mouthFlapTimer.Interval(), 110u);
  ASSERT_FALSE(w.f().mouthFlapTimer.Enabled());
  w.Advance(1);
  w.f().Speak("talk");  // just after a stop: almost a whole period of flapping
  std::vector<int> widths;
  while (w.f().mouthFlapTimer.Enabled()) {
    const int before = w.f().mouthOpen.Width;
    w.NextTick();
    if (w.f().mouthOpen.Width != before) widths.push_back(w.f().mouthOpen.Width);
  }
  EXPECT_EQ(w.clock.now, 4500u);  // mouthStopTimer's next stop
  // 13 flaps between 3111 and 4431, then the stop shuts the open mouth.
  ASSERT_EQ(widths.size(), 14u);
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(widths[i], i % 2 == 0 ? 100 : 0) << i;
  EXPECT_EQ(w.f().mouthOpen.Width, 0);
}

struct SceneCase {
  const char* departure;
  TTimer Persona::*timer;
  TImage Persona::*picture;
  const char* away;
  const char* back;
  std::uint32_t startInterval;
  std::uint32_t step;
  int awayTicks;
  std::uint64_t length;
};

const SceneCase kScenes[] = {
    {"ちょっとトイレに行ってくるね。", &Persona::toiletTimer, &Persona::toiletPicture, "いやぁぁぁぁぁ！",
     "お待たせ。", 2000, 150, 10, 13750},
    {"ちょっとシャワー浴びてくるね。", &Persona::showerTimer, &Persona::showerPicture,
     "キャーー！　変態！　見ちゃだめぇぇぇぇ！！", "サッパリしたわ。", 2500, 100, 20, 31500},
    {"もう、限界。少し寝かせてもらうわ。", &Persona::sleepTimer, &Persona::sleepPicture,
     "も、もう、だべれないよぉ...ムニャムニャ..", "ん～～、良く寝た。", 3000, 100, 25, 45500},
};

TEST(AwayScene, EachSceneRunsItsCourseAndHandsBack) {
  for (int k = 0; k < 3; ++k) {
    const SceneCase& c = kScenes[k];
    SCOPED_TRACE(c.back);
    World w;
    Persona& f = w.f();
    TTimer& timer = f.*c.timer;
    WriteFile("data.txt", Lines({"p", "r"}));
    WriteFile("hitori.txt", Lines({"plain", sj(kScenes[0].departure), sj(kScenes[1].departure),
                                   sj(kScenes[2].departure)}));
    w.clock.seconds = SecondsFor(4, k + 1);
    w.Advance(3000);  // the departure line
    ASSERT_EQ(f.speech.Caption, sj(c.departure));
    ASSERT_TRUE(timer.Enabled());
    const std::uint64_t departedAt = w.clock.now;

    int awayTicks = 0;
    std::vector<std::uint64_t> waits;
    std::uint64_t lastSceneTick = departedAt;
    while (timer.Enabled()) {
      const std::uint32_t before = timer.Interval();
      w.NextTick();
      if (timer.Interval() == before && timer.Enabled()) continue;  // another timer ticked
      waits.push_back(w.clock.now - lastSceneTick);
      lastSceneTick = w.clock.now;
      EXPECT_FALSE(f.mouthFlapTimer.Enabled());  // the scene's texts never move the mouth
      if (!timer.Enabled()) break;       // the return tick
      ++awayTicks;
      EXPECT_EQ(timer.Interval(), before - c.step);
      EXPECT_EQ(f.speech.Caption, sj(c.away));
      EXPECT_EQ((f.*c.picture).Width, 100);
      EXPECT_FALSE(f.idleTimer.Enabled()) << w.Timers();
      // The first away tick takes the window away; so does the first one
      // after the user has brought it back.
      const auto request = f.TakeWindowRequest();
      if (awayTicks == 1 || awayTicks == 4) {
        EXPECT_EQ(request, TWindowState::wsMinimized) << awayTicks;
      } else {
        EXPECT_FALSE(request) << awayTicks;
      }
      if (awayTicks == 3) f.UserRestored();
      f.speech.Caption = "the user talked";  // lasts only until the next away tick
    }
    EXPECT_EQ(awayTicks, c.awayTicks);
    EXPECT_EQ(w.clock.now - departedAt, c.length);
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.front(), c.startInterval);
    EXPECT_EQ(waits.back(), 500u);

    // Back: face uncovered, window normal, idle cycle on with the interval
    // the departure tick left, scene ready to run the same course again.
    EXPECT_EQ(f.speech.Caption, sj(c.back));
    EXPECT_EQ(f.TakeWindowRequest(), TWindowState::wsNormal);
    EXPECT_EQ((f.*c.picture).Width, 0);
    EXPECT_TRUE(f.idleTimer.Enabled()) << w.Timers();
    EXPECT_EQ(f.idleTimer.Interval(), 60000u) << w.Timers();
    EXPECT_EQ(f.idleTimer.DueAt(), w.clock.now + 60000) << w.Timers();
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), c.startInterval);
    EXPECT_TRUE(w.report.messages.empty());
  }
}

TEST(AwayScene, IdleTicksSwitchedOnDuringASceneDoNotStopIt) {
  World w;
  Persona& f = w.f();
  WriteFile("data.txt", "");
  WriteFile("hitori.txt", Lines({sj("ちょっとトイレに行ってくるね。")}));
  w.Advance(3000);
  ASSERT_TRUE(f.toiletTimer.Enabled());
  // Something else switches the idle cycle on (the end of guest mode, say)
  // with a short interval: idle ticks run during the scene.
  WriteFile("hitori.txt", Lines({"plain"}));
  f.idleTimer.SetInterval(3000);
  f.idleTimer.SetEnabled(true);
  w.Advance(3000);
  EXPECT_EQ(f.speech.Caption, "plain");
  EXPECT_TRUE(f.idleTimer.Enabled()) << w.Timers();
  EXPECT_TRUE(f.toiletTimer.Enabled()) << w.Timers();
  w.Advance(13750 - 3000);
  EXPECT_FALSE(f.toiletTimer.Enabled()) << w.Timers();
  EXPECT_EQ(f.speech.Caption, sj("お待たせ。"));
  EXPECT_EQ(f.toiletPicture.Width, 0);
  EXPECT_EQ(f.WindowState(), TWindowState::wsNormal);
}

}  // namespace
}  // namespace mirufe::testing
