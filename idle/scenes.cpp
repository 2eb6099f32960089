// Her face coming alive: the mouth, the return from hiding and the three
// away scenes. None of these reads a file; they only move pictures, texts,
// timers and the window.
#include "app/form.h"
#include "idle/scenes.h"

namespace mirufe {
namespace {

constexpr int kShown = 100;
constexpr int kHidden = 0;

using idle::kReturnAt;
using idle::Scene;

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
    timer.SetInterval(s.firstWait);  // the next scene of this kind runs the same course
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

void Persona::ToiletTick() { SceneTick(*this, idle::kToilet); }
void Persona::ShowerTick() { SceneTick(*this, idle::kShower); }
void Persona::SleepTick() { SceneTick(*this, idle::kSleep); }

}  // namespace mirufe
