// Her face coming alive: the mouth, the return from hiding and the three
// away scenes. None of these reads a file; they only move pictures, texts,
// timers and the window.
#include <cstdint>
#include <string_view>

#include "app/form.h"
#include "generated/texts.h"

namespace mirufe {
namespace {

constexpr int kShown = 100;
constexpr int kHidden = 0;

// A scene timer's interval is the scene's state: above this she is still
// away, at or below it the next tick brings her back.
constexpr std::uint32_t kReturnAt = 500;

struct Scene {
  TTimer TForm1::*timer;
  TImage TForm1::*picture;
  std::uint32_t step;  // each away tick comes this much sooner than the last
  std::string_view awayText;
  std::string_view returnText;
};

// Each scene starts at its timer's start interval (the timer table in
// app/form.cpp) and comes back once the waits have shrunk to kReturnAt.
constexpr Scene kToilet{&TForm1::Timer6, &TForm1::Image3, 150, texts::kToiletAway, texts::kToiletReturn};
constexpr Scene kShower{&TForm1::Timer7, &TForm1::Image4, 100, texts::kShowerAway, texts::kShowerReturn};
constexpr Scene kSleep{&TForm1::Timer8, &TForm1::Image5, 100, texts::kSleepAway, texts::kSleepReturn};

// Neither branch moves the mouth. Every away tick writes the text, the
// window and the picture afresh, so a user who brought the window back sees
// it taken away again.
void SceneTick(TForm1& f, const Scene& s) {
  TTimer& timer = f.*s.timer;
  if (timer.Interval() <= kReturnAt) {
    f.Label1.Caption = s.returnText;
    f.Restore();
    (f.*s.picture).Width = kHidden;
    f.Timer1.SetEnabled(true);
    timer.SetEnabled(false);
    timer.SetInterval(timer.StartInterval());  // the next scene of this kind runs the same course
    return;
  }
  f.Label1.Caption = s.awayText;
  f.Minimize();
  (f.*s.picture).Width = kShown;
  timer.SetInterval(timer.Interval() - s.step);
}

}  // namespace

void TForm1::Timer2Timer() { Image2.Width = (Image2.Width == kShown) ? kHidden : kShown; }

void TForm1::Timer3Timer() {
  Timer2.SetEnabled(false);
  Image2.Width = kHidden;
}

void TForm1::Timer5Timer() {
  Timer1.SetEnabled(true);
  Restore();
  Timer5.SetEnabled(false);
}

void TForm1::Timer6Timer() { SceneTick(*this, kToilet); }
void TForm1::Timer7Timer() { SceneTick(*this, kShower); }
void TForm1::Timer8Timer() { SceneTick(*this, kSleep); }

}  // namespace mirufe
