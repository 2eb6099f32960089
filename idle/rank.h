#pragma once
// Her rank: the title the rank line shows for the size of her dictionary,
// written by each idle tick (idle.cpp) and reported by mirufe-dict check.
#include <cstddef>
#include <string_view>

namespace mirufe {

// The rank title for a dictionary of `liveLines` live lines (a prompt and
// its reply count as two); empty for an empty dictionary.
std::string_view RankText(std::size_t liveLines);
// Every count from this one up shows the same rank.
inline constexpr std::size_t kRankCountEnough = 10001;

}  // namespace mirufe
