#pragma once
// What her dictionary earns her and how she looks things up in it, for the
// window and for the tools that look at a dictionary from outside.
#include <cstddef>
#include <string_view>

namespace mirufe {

// The rank title (CP932) for a reply dictionary with that many live lines:
// the title of the highest threshold the count is strictly greater than,
// and the empty text for an empty dictionary.
std::string_view RankText(std::size_t liveLines);

}  // namespace mirufe
