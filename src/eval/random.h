// The random generator: MT19937 with its own seeding rule (a linear
// congruential fill of the state rather than the usual initialisation).
#pragma once

#include <array>
#include <cstdint>

namespace qv {

class Mt19937 {
  public:
    Mt19937() { seed(5489u); }
    // word0 = s, word[i] = word[i-1] * 1664525 + 1013904223 (mod 2^32).
    void seed(uint32_t s);
    uint32_t nextU32();
    // Next output divided by 2^32: in [0, 1).
    double nextDouble() { return nextU32() / 4294967296.0; }

  private:
    void twist();
    std::array<uint32_t, 624> mt_{};
    int index_ = 624;
};

// Seed from a number: truncated toward zero, lowest 32 bits; -1 seeds from
// the clock (xor of the high and low halves of the TIMER reading's bits).
uint32_t seedFromNumber(double s, double clockReading);

} // namespace qv
