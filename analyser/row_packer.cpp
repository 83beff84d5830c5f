/*
 * Gathers a row's bits at a fixed set of points into one dense run. Reset works out once what
 * depends only on the set; each Pack then masks the row's words, closes the gaps inside each by
 * shift steps, and joins the words end to end. Reset must come first, and Pack calls share one
 * scratch buffer, so a packer serves one thread at a time.
 */
#include "row_packer.h"

#include <algorithm>

#include "compact_set.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cliques {
namespace {

// One shift step on every word: the bits that `moves` marks go down by `shift`.
inline void StepScalar(Word* words, const Word* moves, std::size_t count, unsigned shift) {
  for (std::size_t i = 0; i < count; ++i) {
    // Bits 1010 with moves 0010 and shift 1 become 1001; moves 1000 and shift 2 then give 0011.
    const Word moved = words[i] & moves[i];
    words[i] = (words[i] ^ moved) | (moved >> shift);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
bool HasWideVectors() {
  // StepsFour is compiled for AVX2 whatever the build targets, so it may run only where this
  // holds.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

template <int kShift>
__attribute__((target("avx2"))) inline __m256i StepFour(__m256i bits, const Word* moves) {
  const __m256i moved = _mm256_and_si256(bits, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(moves)));
  return _mm256_or_si256(_mm256_xor_si256(bits, moved), _mm256_srli_epi64(moved, kShift));
}

// All six steps, four words at a time; `count` is a multiple of 4, `moves` step-major with
// `count` words a step.
__attribute__((target("avx2"))) void StepsFour(Word* words, const Word* moves, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 4) {
    __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
    bits = StepFour<1>(bits, moves + i);
    bits = StepFour<2>(bits, moves + count + i);
    bits = StepFour<4>(bits, moves + 2 * count + i);
    bits = StepFour<8>(bits, moves + 3 * count + i);
    bits = StepFour<16>(bits, moves + 4 * count + i);
    bits = StepFour<32>(bits, moves + 5 * count + i);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + i), bits);
  }
}
#else
bool HasWideVectors() { return false; }
#endif

}  // namespace

void RowPacker::Reset(const Word* mask, const std::size_t* words, std::size_t count, bool wide) {
  // Rounded up to whole vectors, 5 words to 8: the spare words' masks and moves are zero, so they
  // stay zero through StepsFour.
  const std::size_t padded = (count + 3) / 4 * 4;
  words_.assign(words, words + count);
  taken_.resize(count);
  masks_.assign(padded, 0);
  moves_.assign(kSteps * padded, 0);
  packed_.assign(padded, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const Word bits = mask[words[i]];
    masks_[i] = bits;
    taken_[i] = static_cast<unsigned>(std::popcount(bits));
    const BitPacker packer(bits);
    for (std::size_t s = 0; s < kSteps; ++s) moves_[s * padded + i] = packer.Move(s);
  }
  wide_ = wide && HasWideVectors();
}

void RowPacker::Pack(const Word* row, Word* out) const {
  const std::size_t count = words_.size();
  const std::size_t padded = masks_.size();
  Word* packed = packed_.data();
  for (std::size_t i = 0; i < count; ++i) packed[i] = row[words_[i]] & masks_[i];
#if defined(__x86_64__) && defined(__GNUC__)
  if (wide_) {
    StepsFour(packed, moves_.data(), padded);
  } else
#endif
  {
    // Only `count` words are stepped, but the steps lie `padded` words apart.
    for (std::size_t s = 0; s < kSteps; ++s) StepScalar(packed, moves_.data() + s * padded, count, 1u << s);
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Words holding 3, 64 and 2 points land at bits 0, 3 and 67, so one may straddle two words of
    // `out`.
    OrBitsAt(out, at, packed[i], taken_[i]);
    at += taken_[i];
  }
}

}  // namespace cliques
