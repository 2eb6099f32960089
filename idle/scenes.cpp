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
  TTimer Persona::*timer;
  TImage Persona::*picture;
  std::uint32_t step;  // each away tick comes this much sooner than the last
  std::string_view awayText;
  std::string_view returnText;
};

// Each scene starts at its timer's start interval (the timer table in
// app/form.cpp) and comes back once the waits have shrunk to kReturnAt.
constexpr Scene kToilet{&Persona::toiletTimer, &Persona::toiletPicture, 150, texts::kToiletAway, texts::kToiletReturn};
constexpr Scene kShower{&Persona::showerTimer, &Persona::showerPicture, 100, texts::kShowerAway, texts::kShowerReturn};
constexpr Scene kSleep{&Persona::sleepTimer, &Persona::sleepPicture, 100, texts::kSleepAway, texts::kSleepReturn};

// Neither branch moves the mouth. Every away tick writes the text, the
// window and the picture afresh, so a user who brought the window back sees
// it taken away again.
void SceneTick(Persona& f, const Scene& s) {
  TTimer& timer = f.*s.timer;
  if (timer.Interval() <= kReturnAt) {
    f.speech.Caption = s.returnText;
    f.Restore();
    (f.*s.picture).Width = kHidden;
    f.idleTimer.SetEnabled(true);
    timer.SetEnabled(false);
    timer.SetInterval(timer.StartInterval());  // the next scene of this kind runs the same course
    return;
  }
  f.speech.Caption = s.awayText;
  f.Minimize();
  (f.*s.picture).Width = kShown;
  timer.SetInterval(timer.Interval() - s.step);
}

}  // namespace

void Persona::MouthFlapTick() { mouthOpen.Width = (mouthOpen.Width == kShown) ? kHidden : kShown; }

void Persona::MouthStopTick() {
  mouthFlapTimer.SetEnabled(false);
  mouthOpen.Width = kHidden;
}

void Persona::HidingTick() {
  idleTimer.SetEnabled(true);
  Restore();
  hidingTimer.SetEnabled(false);
}

void Persona::ToiletTick() { SceneTick(*this, kToilet); }
void Persona::ShowerTick() { SceneTick(*this, kShower); }
void Persona::SleepTick() { SceneTick(*this, kSleep); }

}  // namespace mirufe
