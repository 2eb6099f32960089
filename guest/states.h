#pragma once
// The guest conversation's states. guestTimer's interval is the state, read
// at each guest tick; any value that is none of these means the guest asks
// next, and the timer starts at such a value so that the guest asks first.
#include <cstdint>

namespace mirufe::guest {

inline constexpr std::uint32_t kGuestAsksFirst = 1000;       // the start: no state, so the guest asks
inline constexpr std::uint32_t kPersonaAnswers = 2000;       // she answers the guest's question
inline constexpr std::uint32_t kGuestAnswers = 3500;         // she did not know: the guest answers
inline constexpr std::uint32_t kPersonaAcknowledges = 1400;  // she says she sees
inline constexpr std::uint32_t kPersonaLearns = 3400;        // she saves the pair
inline constexpr std::uint32_t kAfterAnswer = 3000;          // she answered; then the guest asks
inline constexpr std::uint32_t kAfterLearning = 3300;        // she learned; then the guest asks

}  // namespace mirufe::guest
