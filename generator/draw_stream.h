// Outcomes of consecutive draws of the 48-bit sequence, 1 (joined) when the
// draw's state is at most a given last joining state, packed 64 to a word
// with the first draw in the top bit, as the rows of a BitMatrix want them.
//
// Words are made a batch at a time by a kernel that runs many generator lanes
// side by side, each jumping ahead by the number of lanes, so the multiplies
// do not wait on one another. Where the processor has AVX2 a vector kernel
// does four lanes per instruction; the portable one is always there, and both
// give the same words.
#pragma once

#include <cstdint>

enum class DrawKernel { portable, avx2 };

bool KernelAvailable(DrawKernel kernel);
DrawKernel FastestKernel();

class DrawStream {
 public:
  // `next` is the state of the first draw to make (the state after the first
  // step from the seeded state); `kernel` must be available.
  DrawStream(std::uint64_t next, std::uint64_t lastJoining, DrawKernel kernel = FastestKernel());

  // The next `count` outcomes (1 to 64) in the top bits of the result, the
  // other bits 0. Allocates nothing.
  std::uint64_t Take(int count) {
    std::uint64_t taken = pending_;
    if (count > available_) {
      const std::uint64_t fresh = NextWord();
      taken |= fresh >> available_;
      const int fromFresh = count - available_;
      pending_ = fromFresh == 64 ? 0 : fresh << fromFresh;
      available_ = 64 - fromFresh;
    } else {
      pending_ = count == 64 ? 0 : pending_ << count;
      available_ -= count;
    }
    return count == 64 ? taken : taken & ~(~std::uint64_t{0} >> count);
  }

 private:
  static constexpr unsigned kBatchWords = 256;

  std::uint64_t NextWord() {
    if (used_ == kBatchWords) MakeBatch();
    return batch_[used_++];
  }
  void MakeBatch();

  std::uint64_t next_;
  std::uint64_t lastJoining_;
  DrawKernel kernel_;
  std::uint64_t batch_[kBatchWords];
  unsigned used_ = kBatchWords;
  std::uint64_t pending_ = 0;  // outcomes taken from the batch but not yet handed out, top bits
  int available_ = 0;          // how many of them
};
