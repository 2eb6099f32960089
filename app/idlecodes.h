#pragma once
// The idle cycle's protocol. idleTimer's interval is the cycle's state: Talk,
// Teach and the guest conversation write one of these codes into it, and
// the next idle tick reads it (idle/idle.cpp). Any other value is a chatter
// run counting down. It lives here, beside the form, because every handler
// room writes it and only the idle cycle reads it.
#include <cstdint>

namespace mirufe::idle {

inline constexpr std::uint32_t kFarewell = 4000;  // the next tick closes the window
inline constexpr std::uint32_t kHiding = 500;     // the next tick hides her
inline constexpr std::uint32_t kPause = 60000;    // a minute of silence, then a chatter run
inline constexpr std::uint32_t kLineSoon = 3000;  // one line soon, then a pause

// Inside the cycle: a pause becomes a run of waits from 5199 ms falling by
// one, and a run that reaches the floor becomes a pause again.
inline constexpr std::uint32_t kPauseToRun = 54800;  // 60000 - 54800 = 5200
inline constexpr std::uint32_t kCountdownStep = 1;
inline constexpr std::uint32_t kRunFloor = 5000;

// Every code lies below a chatter run's waits: the tick that reads one
// counts it down past the floor and goes on to a pause, never into a run.
constexpr bool BelowChatterRun(std::uint32_t code) { return code - kCountdownStep <= kRunFloor; }
static_assert(BelowChatterRun(kFarewell) && BelowChatterRun(kHiding) && BelowChatterRun(kLineSoon),
              "a state code must never be taken for a chatter-run wait");
static_assert(kFarewell != kHiding && kFarewell != kLineSoon && kHiding != kLineSoon,
              "each state code means one thing");

}  // namespace mirufe::idle
