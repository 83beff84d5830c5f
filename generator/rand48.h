// The 48-bit linear congruential generator behind srand48/drand48, computed
// inline so the draw loop can run several independent lanes at once.
//
// A state x (48 bits) is held as x << 16 in a 64-bit word. Arithmetic modulo
// 2^64 on that word is arithmetic modulo 2^48 on its top 48 bits, so a step is
// one multiply and one add with no masking, and jumping k steps ahead is the
// same affine form with other constants.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace rand48 {

inline constexpr std::uint64_t kMultiplier = 0x5DEECE66Dull;
inline constexpr std::uint64_t kAddend = 0xBull;
inline constexpr int kStateShift = 16;  // 64 - 48

// The state that srand48(seed) sets: the low 32 bits of the seed above the
// fixed low word 0x330E.
constexpr std::uint64_t SeededState(long seed) {
  const std::uint64_t x = ((static_cast<std::uint64_t>(seed) & 0xFFFFFFFFull) << 16) | 0x330Eull;
  return x << kStateShift;
}

// k steps of the generator as one affine map: state -> multiplier * state + addend.
struct Jump {
  std::uint64_t multiplier = 1;
  std::uint64_t addend = 0;

  constexpr std::uint64_t Apply(std::uint64_t state) const { return multiplier * state + addend; }
};

constexpr Jump JumpOf(unsigned steps) {
  Jump jump;
  for (unsigned k = 0; k < steps; ++k) {
    jump.multiplier *= kMultiplier;
    jump.addend = jump.addend * kMultiplier + (kAddend << kStateShift);
  }
  return jump;
}

constexpr std::uint64_t Next(std::uint64_t state) { return JumpOf(1).Apply(state); }

// The value drand48 returns once it has advanced to `state`: x / 2^48, exact
// in a double since x has 48 bits.
constexpr double ToUnit(std::uint64_t state) {
  return static_cast<double>(state >> kStateShift) * 0x1p-48;
}

// Decides a draw without the double. For p in [0, 1], the draw at `state`
// is below p exactly when state <= *LastStateBelow(p); with p = 0 no state is,
// and the result is empty. Why: x < 2^48 is an integer and p * 2^48 is exact,
// so x / 2^48 < p holds iff x < ceil(p * 2^48) =: T, i.e. iff
// x << 16 <= (T << 16) - 1 (at p = 1 that is 2^64 - 1: every state).
inline std::optional<std::uint64_t> LastStateBelow(float p) {
  if (!(p > 0.0f)) return std::nullopt;
  const auto threshold = static_cast<std::uint64_t>(std::ceil(static_cast<double>(p) * 0x1p48));
  return (threshold << kStateShift) - 1;
}

}  // namespace rand48
