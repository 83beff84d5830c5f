// Live degrees of a level of a compact space of up to four words, a byte per point, kept as
// points leave play.
//
// A level is worked off pass after pass, and each pass looks for the point of largest live
// degree. Counting every live point's degree again at each pass costs a popcount and a
// compare per point; kept here, a pass costs a few vector steps for the look and a few for
// each point that leaves. A degree stays below 256 in at most 256 points.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "compact_set.h"

#if defined(__SSSE3__)
#include <immintrin.h>
#endif

namespace cliques {

template <std::size_t W>
class ByteDegrees {
  static_assert(W >= 1 && W <= 4);

 public:
  using Set = CompactSet<W>;

  // The degrees of the points of `live` among themselves; every other point's is 0. Its loop
  // is made in place: left to the compiler, it was a function of its own, called at every
  // level replayed, for 1.4 % of the instructions on dense graphs.
  [[gnu::flatten]] ByteDegrees(const Set* rows, const Set& live) {
    for (std::uint8_t& degree : degree_) degree = 0;
    ForEach(live, [&](int point) { degree_[point] = static_cast<std::uint8_t>(CountAnd(rows[point], live)); });
  }

  // `point` leaves play: its degree is 0 from now on.
  void Drop(int point) { degree_[point] = 0; }

  // Each point of `points` loses one live neighbour.
  void Lower(const Set& points) {
    for (std::size_t w = 0; w < W; ++w) {
      if (points[w] != 0) LowerWord(degree_ + w * kWordBits, points[w]);
    }
  }

  // The point of largest degree, the lowest among equals; -1 if every degree is 0.
  int Pivot() const {
#if defined(__SSSE3__)
    const __m128i* v = reinterpret_cast<const __m128i*>(degree_);
    __m128i top = _mm_load_si128(v);
    for (std::size_t i = 1; i < 4 * W; ++i) top = _mm_max_epu8(top, _mm_load_si128(v + i));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 8));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 4));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 2));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 1));
    if ((_mm_cvtsi128_si32(top) & 0xFF) == 0) return -1;
    top = _mm_shuffle_epi8(top, _mm_setzero_si128());
    for (std::size_t w = 0; w < W; ++w) {
      const Word at = Equal(v + 4 * w, top);
      if (at != 0) return static_cast<int>(w) * kWordBits + std::countr_zero(at);
    }
    return -1;
#else
    int best = 0;
    int pivot = -1;
    for (int i = 0; i < static_cast<int>(64 * W); ++i) {
      if (degree_[i] > best) {
        best = degree_[i];
        pivot = i;
      }
    }
    return pivot;
#endif
  }

  // The points of `points` whose degree is 0.
  Set Zero(const Set& points) const {
    Set zero{};
#if defined(__SSSE3__)
    const __m128i* v = reinterpret_cast<const __m128i*>(degree_);
    for (std::size_t w = 0; w < W; ++w) zero[w] = points[w] & Equal(v + 4 * w, _mm_setzero_si128());
#else
    ForEach(points, [&](int point) {
      if (degree_[point] == 0) Add(zero, point);
    });
#endif
    return zero;
  }

 private:
#if defined(__SSSE3__)
  // The bytes of the four vectors at `v` equal to those of `value`, as the bits of a word.
  static Word Equal(const __m128i* v, __m128i value) {
    Word at = 0;
    for (int i = 0; i < 4; ++i) {
      at |= static_cast<Word>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(v + i), value)))) << (16 * i);
    }
    return at;
  }
#endif

  // Lowers by one the degrees of the 64 points at `degree` that `points` holds.
  static void LowerWord(std::uint8_t* degree, Word points) {
#if defined(__SSSE3__)
    const __m128i all = _mm_set1_epi64x(static_cast<long long>(points));
    const __m128i bit = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    for (int v = 0; v < 4; ++v) {
      // Byte i of vector v stands for point 16v + i: bit i % 8 of byte 2v + i / 8 of `points`.
      const auto low = static_cast<char>(2 * v);
      const auto high = static_cast<char>(2 * v + 1);
      const __m128i spread = _mm_shuffle_epi8(all, _mm_set_epi8(high, high, high, high, high, high, high, high, low, low, low, low, low, low, low, low));
      const __m128i minusOne = _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
      __m128i* at = reinterpret_cast<__m128i*>(degree) + v;
      _mm_store_si128(at, _mm_add_epi8(_mm_load_si128(at), minusOne));
    }
#else
    for (Word bits = points; bits != 0; bits &= bits - 1) --degree[std::countr_zero(bits)];
#endif
  }

  alignas(16) std::uint8_t degree_[64 * W];
};

// The retirement of one pass (level.h, step 4) on a level whose degrees `degrees` keeps: the
// same points stay live as Retire leaves, and their degrees follow.
template <std::size_t W>
inline CompactSet<W> RetireKept(const CompactSet<W>* rows, const CompactSet<W>& live, int pivot, const CompactSet<W>& next,
                                ByteDegrees<W>& degrees) {
  CompactSet<W> rest = live;
  Remove(rest, pivot);
  degrees.Drop(pivot);
  degrees.Lower(next);
  const CompactSet<W> missed = AndNot(rest, next);  // live points the pivot is not joined to
  // Covered: the pivot's neighbours joined to no missed point. In a dense level the missed
  // points are the fewer, and the points joined to any of them are found from their rows.
  CompactSet<W> covered{};
  if (Count(missed) < Count(next)) {
    CompactSet<W> reached{};
    ForEach(missed, [&](int point) { reached = Or(reached, rows[point]); });
    covered = AndNot(next, reached);
  } else {
    ForEach(next, [&](int point) {
      if (!Meets(rows[point], missed)) Add(covered, point);
    });
  }
  if (!Any(covered)) return rest;
  rest = AndNot(rest, covered);
  CompactSet<W> touched{};  // live neighbours of covered points
  ForEach(covered, [&](int point) {
    degrees.Drop(point);
    degrees.Lower(And(rows[point], rest));
    touched = Or(touched, rows[point]);
  });
  // Only neighbours of covered points can have lost their last live neighbour.
  return AndNot(rest, degrees.Zero(And(rest, touched)));
}

}  // namespace cliques
