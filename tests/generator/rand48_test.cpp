// The inline generator against the host's srand48/drand48, and the integer
// integer test of a draw against the comparison of the double with p.
#include "rand48.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr std::uint64_t kStates = std::uint64_t{1} << 48;

std::uint64_t StateOf(std::uint64_t x) { return x << rand48::kStateShift; }

TEST(Rand48, SequenceIsTheHostDrand48) {
  // Negative seeds and seeds wider than 32 bits show the seed truncation.
  const long seeds[] = {0, 1, 42, 1700000000, 0x7FFFFFFF, 0xFFFFFFFF, -1, -123456789, 0x123456789, LONG_MAX};
  for (const long seed : seeds) {
    srand48(seed);
    std::uint64_t state = rand48::SeededState(seed);
    for (int draw = 0; draw < 100000; ++draw) {
      state = rand48::Next(state);
      const double host = drand48();
      ASSERT_EQ(rand48::ToUnit(state), host) << "seed " << seed << ", draw " << draw;
    }
  }
}

TEST(Rand48, JumpIsRepeatedSteps) {
  for (const long seed : {0L, 99L, -7L}) {
    const std::uint64_t start = rand48::SeededState(seed);
    std::uint64_t stepped = start;
    for (unsigned steps = 0; steps <= 130; ++steps) {
      ASSERT_EQ(rand48::JumpOf(steps).Apply(start), stepped) << steps << " steps";
      stepped = rand48::Next(stepped);
    }
  }
}

// The draw loop's test (state <= LastStateBelow(p)) against drand48's double
// compared with p, for every probability in `probabilities`, at the states
// where the answer can change: the ends of the range and the neighbours of
// p * 2^48.
void ExpectLastStateBelowIsDoubleComparison(const std::vector<float>& probabilities) {
  for (const float p : probabilities) {
    const std::optional<std::uint64_t> last = rand48::LastStateBelow(p);
    const double edge = std::ldexp(static_cast<double>(p), 48);
    std::vector<std::uint64_t> xs = {0, 1, 2, kStates - 2, kStates - 1};
    for (const double near : {std::floor(edge), std::ceil(edge)}) {
      for (int delta = -2; delta <= 2; ++delta) {
        const double x = near + delta;
        if (x >= 0 && x < static_cast<double>(kStates)) xs.push_back(static_cast<std::uint64_t>(x));
      }
    }
    for (const std::uint64_t x : xs) {
      const std::uint64_t state = StateOf(x);
      ASSERT_EQ(last.has_value() && state <= *last, rand48::ToUnit(state) < static_cast<double>(p))
          << "p = " << std::hexfloat << p << ", x = " << std::dec << x;
    }
  }
}

TEST(Rand48, LastStateBelowIsDoubleComparisonAtBoundaries) {
  ExpectLastStateBelowIsDoubleComparison({
      0.0f, -0.0f, 1.0f,
      std::nextafter(0.0f, 1.0f),                    // smallest subnormal: only x = 0 joins
      0x1p-48f, 0x1p-49f, 0x3p-49f, 0x1p-24f,        // at and between the state steps
      0.1f, 1.0f / 3.0f, 0.5f,
      std::nextafter(0.5f, 0.0f), std::nextafter(0.5f, 1.0f),
      std::nextafter(1.0f, 0.0f),                    // largest float below 1
  });
}

TEST(Rand48, LastStateBelowIsDoubleComparisonForRandomFloats) {
  std::mt19937 bits(20240611);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> probabilities;
  for (int k = 0; k < 2000; ++k) probabilities.push_back(unit(bits));
  ExpectLastStateBelowIsDoubleComparison(probabilities);
}

}  // namespace
