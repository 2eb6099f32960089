#pragma once
#include <cstdint>

namespace mirufe {

// The program's one random generator: a 32-bit linear congruential generator
// whose exact sequence users see (two fortunes in the same second agree).
class Random {
 public:
  void Reseed(std::uint32_t seed) {
    state_ = seed;
    Draw();  // the first value after seeding is thrown away
  }
  // 0 to 32767.
  int Draw() {
    state_ = state_ * 22695477u + 1u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }
  std::uint32_t State() const { return state_; }
  void SetState(std::uint32_t s) { state_ = s; }

 private:
  std::uint32_t state_ = 0;
};

}  // namespace mirufe
