// Live degrees of a level of one word, a byte per point, kept as points leave play.
//
// A level of at most 64 points is worked off pass after pass, and each pass looks for the
// point of largest live degree. Counting every live point's degree again at each pass costs a
// popcount and a compare per point; kept here, a pass costs a few vector steps for the look
// and one for each point that leaves.
#pragma once

#include <bit>
#include <cstdint>

#include "compact_set.h"

#if defined(__SSSE3__)
#include <immintrin.h>
#endif

namespace cliques {

class ByteDegrees {
 public:
  // The degrees of the points of `live` among themselves; every other point's is 0.
  ByteDegrees(const CompactSet<1>* rows, Word live) {
    for (int i = 0; i < kWordBits; ++i) degree_[i] = 0;
    for (Word bits = live; bits != 0; bits &= bits - 1) {
      const int point = std::countr_zero(bits);
      degree_[point] = static_cast<std::uint8_t>(std::popcount(rows[point][0] & live));
    }
  }

  // `point` leaves play: its degree is 0 from now on.
  void Drop(int point) { degree_[point] = 0; }

  // Each point of `points` loses one live neighbour.
  void Lower(Word points) {
#if defined(__SSSE3__)
    const __m128i all = _mm_set1_epi64x(static_cast<long long>(points));
    const __m128i bit = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    for (int v = 0; v < 4; ++v) {
      // Byte i of vector v stands for point 16v + i: bit i % 8 of byte 2v + i / 8 of `points`.
      const __m128i spread = _mm_shuffle_epi8(all, _mm_set_epi8(static_cast<char>(2 * v + 1), static_cast<char>(2 * v + 1),
                                                                static_cast<char>(2 * v + 1), static_cast<char>(2 * v + 1),
                                                                static_cast<char>(2 * v + 1), static_cast<char>(2 * v + 1),
                                                                static_cast<char>(2 * v + 1), static_cast<char>(2 * v + 1),
                                                                static_cast<char>(2 * v), static_cast<char>(2 * v),
                                                                static_cast<char>(2 * v), static_cast<char>(2 * v),
                                                                static_cast<char>(2 * v), static_cast<char>(2 * v),
                                                                static_cast<char>(2 * v), static_cast<char>(2 * v)));
      const __m128i minusOne = _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
      __m128i* at = reinterpret_cast<__m128i*>(degree_) + v;
      _mm_store_si128(at, _mm_add_epi8(_mm_load_si128(at), minusOne));
    }
#else
    for (Word bits = points; bits != 0; bits &= bits - 1) --degree_[std::countr_zero(bits)];
#endif
  }

  // The point of largest degree, the lowest among equals; -1 if every degree is 0.
  int Pivot() const {
#if defined(__SSSE3__)
    const __m128i* v = reinterpret_cast<const __m128i*>(degree_);
    const __m128i a = _mm_load_si128(v), b = _mm_load_si128(v + 1), c = _mm_load_si128(v + 2), d = _mm_load_si128(v + 3);
    __m128i top = _mm_max_epu8(_mm_max_epu8(a, b), _mm_max_epu8(c, d));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 8));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 4));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 2));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 1));
    if ((_mm_cvtsi128_si32(top) & 0xFF) == 0) return -1;
    top = _mm_shuffle_epi8(top, _mm_setzero_si128());
    const auto mask = [&](__m128i x) { return static_cast<Word>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, top)))); };
    return std::countr_zero(mask(a) | mask(b) << 16 | mask(c) << 32 | mask(d) << 48);
#else
    int best = 0;
    int pivot = -1;
    for (int i = 0; i < kWordBits; ++i) {
      if (degree_[i] > best) {
        best = degree_[i];
        pivot = i;
      }
    }
    return pivot;
#endif
  }

  // The points of `points` whose degree is 0.
  Word Zero(Word points) const {
#if defined(__SSSE3__)
    const __m128i* v = reinterpret_cast<const __m128i*>(degree_);
    const auto mask = [&](int i) {
      return static_cast<Word>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(v + i), _mm_setzero_si128()))));
    };
    return points & (mask(0) | mask(1) << 16 | mask(2) << 32 | mask(3) << 48);
#else
    Word zero = 0;
    for (Word bits = points; bits != 0; bits &= bits - 1) {
      const int point = std::countr_zero(bits);
      if (degree_[point] == 0) zero |= Word{1} << point;
    }
    return zero;
#endif
  }

 private:
  alignas(16) std::uint8_t degree_[kWordBits];
};

// The retirement of one pass (level.h, step 4) on a level of one word whose degrees `degrees`
// keeps: the same points stay live as Retire<1> leaves, and their degrees follow.
inline Word RetireKept(const CompactSet<1>* rows, Word live, int pivot, Word next, ByteDegrees& degrees) {
  Word rest = live & ~(Word{1} << pivot);
  degrees.Drop(pivot);
  degrees.Lower(next);
  const Word missed = rest & ~next;  // live points the pivot is not joined to
  Word covered = 0;
  for (Word bits = next; bits != 0; bits &= bits - 1) {
    const int point = std::countr_zero(bits);
    if ((rows[point][0] & missed) == 0) covered |= Word{1} << point;
  }
  if (covered == 0) return rest;
  rest &= ~covered;
  Word touched = 0;  // live neighbours of covered points
  for (Word bits = covered; bits != 0; bits &= bits - 1) {
    const int point = std::countr_zero(bits);
    degrees.Drop(point);
    degrees.Lower(rows[point][0] & rest);
    touched |= rows[point][0];
  }
  // Only neighbours of covered points can have lost their last live neighbour.
  return rest & ~degrees.Zero(rest & touched);
}

}  // namespace cliques
