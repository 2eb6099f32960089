#pragma once
// The idle cycle's protocol. idleTimer's interval is the cycle's state: Talk,
// Teach and the guest conversation write one of these codes into it, and
// the next idle tick reads it (idle.cpp). Any other value is a chatter run
// counting down.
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

// How long she stays hidden, and how fast her mouth flaps while she talks.
inline constexpr std::uint32_t kHidingTime = 120000;
inline constexpr std::uint32_t kMouthFlap = 110;

}  // namespace mirufe::idle
