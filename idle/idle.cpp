// The idle cycle: her rank, and what she does when nobody talks to her.
// Timer1's interval is the cycle's state: other handlers write 4000
// (farewell), 500 (hide), 60000 (a minute's pause) or 3000 (a line soon),
// and each tick reads it and writes the next one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/form.h"
#include "conversation/lookup.h"
#include "generated/texts.h"
#include "linefiles/linestream.h"

namespace mirufe {
namespace {

constexpr std::uint32_t kFarewellCode = 4000;
constexpr std::uint32_t kHidingCode = 500;
constexpr std::uint32_t kPause = 60000;
constexpr std::uint32_t kPauseToRun = 54800;  // 60000 - 54800 = 5200
constexpr std::uint32_t kCountdownStep = 1;
constexpr std::uint32_t kRunFloor = 5000;
constexpr std::uint32_t kMouthFlap = 110;

// Monologue lines that send her away, and the scene timer each starts.
struct Departure {
  std::string_view line;
  TTimer TForm1::*sceneTimer;
};
constexpr Departure kDepartures[] = {
    {texts::kDepartToilet, &TForm1::Timer6},
    {texts::kDepartShower, &TForm1::Timer7},
    {texts::kDepartSleep, &TForm1::Timer8},
};

}  // namespace

void TForm1::Timer1Timer() {
  // Rank. The files are read through a small buffer, never held whole.
  const std::size_t dictionaryLines = LineStream("data.txt").LiveCount();
  Label2.Caption = RankText(dictionaryLines);
  Timer2.SetInterval(kMouthFlap);

  // Farewell: the window closes once this tick is over; the tick itself
  // goes on like an ordinary one.
  if (Timer1.Interval() == kFarewellCode) Close();

  if (Timer1.Interval() == kHidingCode) {
    Minimize();
    Timer1.SetEnabled(false);
    Timer5.SetEnabled(true);  // brings her back
    Timer1.SetInterval(kPause);
    Label1.Caption = texts::kSayBackFromHiding;  // shown for her return; the mouth stays still
    return;
  }

  // Countdown: a pause turns into a chatter run of ever shorter waits, and
  // a run that reaches the floor turns into a pause.
  if (Timer1.Interval() == kPause) Timer1.SetInterval(kPause - kPauseToRun);
  Timer1.SetInterval(Timer1.Interval() - kCountdownStep);
  if (Timer1.Interval() <= kRunFloor) Timer1.SetInterval(kPause);

  // Monologue line.
  LineStream monologue("hitori.txt");
  const std::size_t live = monologue.LiveCount();
  Reseed();
  // A list with no live line gives her nothing to say: she stays silent and
  // the rhythm goes on, as if the line had been left out.
  if (live == 0) return;
  const std::string line = monologue.Line(static_cast<std::size_t>(Draw()) % live);

  for (const Departure& d : kDepartures) {
    if (line == d.line) {
      Timer1.SetEnabled(false);
      (this->*d.sceneTimer).SetEnabled(true);
      break;
    }
  }
  Speak(line);
}

}  // namespace mirufe
