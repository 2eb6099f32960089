// The idle cycle: her rank, and what she does when nobody talks to her.
// idleTimer's interval is the cycle's state: other handlers write one of the
// codes of app/idlecodes.h, and each tick reads it and writes the next one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/form.h"
#include "app/idlecodes.h"
#include "generated/texts.h"
#include "idle/rank.h"
#include "idle/scenes.h"
#include "linefiles/linestream.h"
#include "linefiles/names.h"

namespace mirufe {

void Persona::IdleTick() {
  // Rank. The files are read through a small buffer, never held whole.
  // Every count above the top rank's shows the same rank: lines past that
  // are read, for the errors a read may meet, but not counted.
  const std::size_t dictionaryLines = LineStream(kDataFile).LiveCount(kRankCountEnough);
  rank.Caption = RankText(dictionaryLines);
  mouthFlapTimer.SetInterval(idle::kMouthFlap);

  // Farewell: the window closes once this tick is over; the tick itself
  // goes on like an ordinary one.
  if (idleTimer.Interval() == idle::kFarewell) Close();

  if (idleTimer.Interval() == idle::kHiding) {
    Minimize();
    idleTimer.SetEnabled(false);
    hidingTimer.SetEnabled(true);  // brings her back
    idleTimer.SetInterval(idle::kPause);
    speech.Caption = texts::kSayBackFromHiding;  // shown for her return; the mouth stays still
    return;
  }

  // Countdown: a pause turns into a chatter run of ever shorter waits, and
  // a run that reaches the floor turns into a pause.
  if (idleTimer.Interval() == idle::kPause) idleTimer.SetInterval(idle::kPause - idle::kPauseToRun);
  idleTimer.SetInterval(idleTimer.Interval() - idle::kCountdownStep);
  if (idleTimer.Interval() <= idle::kRunFloor) idleTimer.SetInterval(idle::kPause);

  // Monologue line.
  LineStream monologue(kMonologueFile);
  // A draw is below Random::kValues, so in a longer list it is the line's
  // number itself and the exact count changes nothing.
  const std::size_t live = monologue.LiveCount(Random::kValues);
  Reseed();
  // A list with no live line gives her nothing to say: she stays silent and
  // the rhythm goes on, as if the line had been left out.
  if (live == 0) return;
  const std::string line = monologue.Line(static_cast<std::size_t>(RandomDraw()) % live);

  for (const idle::Scene& scene : idle::kScenes) {
    if (line == scene.departure) {
      idleTimer.SetEnabled(false);
      (this->*scene.timer).SetEnabled(true);
      break;
    }
  }
  Speak(line);
}

}  // namespace mirufe
