#pragma once
// Her face and her time away: how her mouth moves, how long she hides, and
// the three away scenes, each one record with everything it does.
#include <cstdint>
#include <string_view>

#include "app/form.h"
#include "generated/texts.h"

namespace mirufe::idle {

// The mouth: its first flap waits longer than the stop's period, so it
// stops before it flaps until the first idle tick sets the talking pace.
inline constexpr std::uint32_t kMouthFirstFlap = 3500;
inline constexpr std::uint32_t kMouthStopPeriod = 1500;
inline constexpr std::uint32_t kMouthFlap = 110;  // the pace while she talks

inline constexpr std::uint32_t kHidingTime = 120000;  // told to hide, she stays away this long

// A scene timer's interval is the scene's state: above this she is still
// away, at or below it the next tick brings her back.
inline constexpr std::uint32_t kReturnAt = 500;

struct Scene {
  std::string_view departure;  // the monologue line that sends her away
  TTimer Persona::*timer;
  TImage Persona::*picture;
  std::uint32_t firstWait;  // from the departure line to the first away tick
  std::uint32_t step;       // each later away tick comes this much sooner
  std::string_view awayText;
  std::string_view returnText;
};

// From the departure line to her return: every wait, from the first down to
// the one that reaches kReturnAt.
constexpr std::uint32_t AwayTime(const Scene& s) {
  std::uint32_t total = 0;
  for (std::uint32_t wait = s.firstWait;; wait -= s.step) {
    total += wait;
    if (wait <= kReturnAt) return total;
  }
}

inline constexpr Scene kToilet{texts::kDepartToilet, &Persona::toiletTimer, &Persona::toiletPicture, 2000, 150,
                               texts::kToiletAway,   texts::kToiletReturn};
inline constexpr Scene kShower{texts::kDepartShower, &Persona::showerTimer, &Persona::showerPicture, 2500, 100,
                               texts::kShowerAway,   texts::kShowerReturn};
inline constexpr Scene kSleep{texts::kDepartSleep, &Persona::sleepTimer, &Persona::sleepPicture, 3000, 100,
                              texts::kSleepAway,   texts::kSleepReturn};
inline constexpr Scene kScenes[] = {kToilet, kShower, kSleep};

static_assert(AwayTime(kToilet) == 13'750, "the toilet takes 13.75 s");
static_assert(AwayTime(kShower) == 31'500, "the shower takes 31.5 s");
static_assert(AwayTime(kSleep) == 45'500, "a nap takes 45.5 s");

}  // namespace mirufe::idle
