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
  // How many values a Draw can give.
  static constexpr int kValues = 32768;
  // 0 to 32767.
  int Draw() {
    state_ = state_ * 22695477u + 1u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }
  // Moves on as n Draws would, without making them: the generator's
  // multiplier and increment raised to the n-th step by squaring.
  void Skip(std::uint64_t n) {
    std::uint32_t mul = 1, add = 0, stepMul = 22695477u, stepAdd = 1u;
    for (; n != 0; n >>= 1) {
      if (n & 1) {
        mul *= stepMul;
        add = add * stepMul + stepAdd;
      }
      stepAdd = (stepMul + 1u) * stepAdd;
      stepMul *= stepMul;
    }
    state_ = state_ * mul + add;
  }
  std::uint32_t State() const { return state_; }
  void SetState(std::uint32_t s) { state_ = s; }

 private:
  std::uint32_t state_ = 0;
};

}  // namespace mirufe
