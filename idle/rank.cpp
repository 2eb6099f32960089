#include "idle/rank.h"

#include "generated/texts.h"

namespace mirufe {
namespace {

// The title shown for the highest threshold the live count is strictly
// greater than.
struct Rank {
  std::size_t above;
  std::string_view text;
};
constexpr Rank kRanks[] = {
    {10000, texts::kRank13}, {5000, texts::kRank12}, {1000, texts::kRank11},
    {500, texts::kRank10},   {400, texts::kRank9},   {300, texts::kRank8},
    {250, texts::kRank7},    {200, texts::kRank6},   {150, texts::kRank5},
    {100, texts::kRank4},    {50, texts::kRank3},    {10, texts::kRank2},
    {0, texts::kRank1},
};

static_assert(kRankCountEnough == kRanks[0].above + 1);

}  // namespace

std::string_view RankText(std::size_t liveLines) {
  for (const Rank& r : kRanks) {
    if (liveLines > r.above) return r.text;
  }
  return {};
}

}  // namespace mirufe
