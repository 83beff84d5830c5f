// Every draw kernel against the generator stepped one draw at a time, through
// the stream's Take in the chunk sizes the rows ask for.
#include "draw_stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "rand48.h"

namespace {

const char* NameOf(DrawKernel kernel) { return kernel == DrawKernel::portable ? "portable" : "avx2"; }

class Kernels : public testing::TestWithParam<DrawKernel> {};

TEST_P(Kernels, TakeGivesTheDrawsInOrder) {
  if (!KernelAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the kernel";
  std::mt19937 chunks(7);
  std::uniform_int_distribution<int> chunkSize(1, 64);
  for (const float p : {0.5f, 0.01f, 0.99f, 1.0f}) {
    const std::uint64_t lastJoining = *rand48::LastStateBelow(p);
    std::uint64_t state = rand48::Next(rand48::SeededState(123));
    DrawStream stream(state, lastJoining, GetParam());
    // Well past one batch, so the lanes carry over from batch to batch.
    for (int draw = 0; draw < 200000;) {
      const int count = chunkSize(chunks);
      std::uint64_t expected = 0;
      for (int k = 0; k < count; ++k, ++draw) {
        if (state <= lastJoining) expected |= std::uint64_t{1} << (63 - k);
        state = rand48::Next(state);
      }
      ASSERT_EQ(stream.Take(count), expected) << "p " << p << ", " << count << " draws from draw " << draw - count;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Draws, Kernels, testing::Values(DrawKernel::portable, DrawKernel::avx2),
                         [](const testing::TestParamInfo<DrawKernel>& info) { return NameOf(info.param); });

}  // namespace

// Outside the anonymous namespace, beside the enum, so the test names read.
void PrintTo(DrawKernel kernel, std::ostream* out) { *out << NameOf(kernel); }
