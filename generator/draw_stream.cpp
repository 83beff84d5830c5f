#include "draw_stream.h"

#include "rand48.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Each kernel fills `words` words from the draw whose state is `next` on, and
// returns the state of the draw after the last one it used.

std::uint64_t PortableWords(std::uint64_t next, std::uint64_t lastJoining, std::uint64_t* out, unsigned words) {
  // Lane l makes draws l, l + 8, l + 16, ...: one round of the eight lanes
  // gives eight consecutive draws, appended below the earlier ones.
  constexpr unsigned kLanes = 8;
  constexpr rand48::Jump kLaneJump = rand48::JumpOf(kLanes);
  std::uint64_t lanes[kLanes];
  for (unsigned lane = 0; lane < kLanes; ++lane) lanes[lane] = rand48::JumpOf(lane).Apply(next);
  for (unsigned w = 0; w < words; ++w) {
    std::uint64_t word = 0;
    for (unsigned round = 0; round < 64 / kLanes; ++round) {
      for (unsigned lane = 0; lane < kLanes; ++lane) {
        word = word + word + (lanes[lane] <= lastJoining ? 1u : 0u);
        lanes[lane] = kLaneJump.Apply(lanes[lane]);
      }
    }
    out[w] = word;
  }
  return lanes[0];
}

#if defined(__x86_64__)

// Sixteen lanes in four vectors. A state s is held as s + 2^63: the step
// keeps that form (the multiplier is odd, so it maps 2^63 to 2^63), and a
// signed comparison of the held values is then the unsigned one of the
// states. Element j of vector v makes draws 15 - (4v + j) (mod 16), so the
// sign mask of the four comparisons, vector 0 in the low bits, lists a
// round's sixteen draws from the last up: a shift and an OR append them.
[[gnu::target("avx2")]] std::uint64_t Avx2Words(std::uint64_t next, std::uint64_t lastJoining, std::uint64_t* out,
                                                 unsigned words) {
  constexpr unsigned kVectors = 4;
  constexpr rand48::Jump kLaneJump = rand48::JumpOf(16);
  constexpr std::uint64_t kBias = std::uint64_t{1} << 63;
  auto held = [&](int draw) { return static_cast<long long>(rand48::JumpOf(draw).Apply(next) ^ kBias); };
  __m256i lanes[kVectors];
  for (unsigned v = 0; v < kVectors; ++v) {
    const int last = 15 - static_cast<int>(4 * v);  // the draw of element 0
    lanes[v] = _mm256_setr_epi64x(held(last), held(last - 1), held(last - 2), held(last - 3));
  }
  const __m256i multiplierLow = _mm256_set1_epi64x(static_cast<long long>(kLaneJump.multiplier & 0xFFFFFFFF));
  const __m256i multiplierHigh = _mm256_set1_epi64x(static_cast<long long>(kLaneJump.multiplier >> 32));
  const __m256i addend = _mm256_set1_epi64x(static_cast<long long>(kLaneJump.addend));
  const __m256i limit = _mm256_set1_epi64x(static_cast<long long>(lastJoining ^ kBias));
  for (unsigned w = 0; w < words; ++w) {
    std::uint64_t word = 0;
    for (unsigned round = 0; round < 4; ++round) {
      unsigned refused = 0;
      for (unsigned v = 0; v < kVectors; ++v) {
        const __m256i above = _mm256_cmpgt_epi64(lanes[v], limit);
        refused |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(above))) << (4 * v);
        // The low 64 bits of multiplier * state from 32 x 32-bit products.
        const __m256i low = _mm256_mul_epu32(lanes[v], multiplierLow);
        const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(lanes[v], 32), multiplierLow),
                                               _mm256_mul_epu32(lanes[v], multiplierHigh));
        lanes[v] = _mm256_add_epi64(_mm256_add_epi64(low, addend), _mm256_slli_epi64(cross, 32));
      }
      word = (word << 16) | (~refused & 0xFFFFu);
    }
    out[w] = word;
  }
  // Draw 0 of the next round sits in element 3 of vector 3.
  return static_cast<std::uint64_t>(_mm256_extract_epi64(lanes[3], 3)) ^ kBias;
}

#endif

}  // namespace

bool KernelAvailable(DrawKernel kernel) {
  switch (kernel) {
    case DrawKernel::portable:
      return true;
    case DrawKernel::avx2:
#if defined(__x86_64__)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

DrawKernel FastestKernel() {
  return KernelAvailable(DrawKernel::avx2) ? DrawKernel::avx2 : DrawKernel::portable;
}

DrawStream::DrawStream(std::uint64_t next, std::uint64_t lastJoining, DrawKernel kernel)
    : next_(next), lastJoining_(lastJoining), kernel_(kernel) {}

void DrawStream::MakeBatch() {
#if defined(__x86_64__)
  if (kernel_ == DrawKernel::avx2) {
    next_ = Avx2Words(next_, lastJoining_, batch_, kBatchWords);
    used_ = 0;
    return;
  }
#endif
  next_ = PortableWords(next_, lastJoining_, batch_, kBatchWords);
  used_ = 0;
}
