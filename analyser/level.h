// One level of the search, on a compact space: what a pass does.
//
// A level is a set of live points: a pivot's live neighbours (the clique so far being the
// pivots above), or every point with a connection at the top. It is worked off pass by pass:
//   1. Entry candidates: a point with no neighbour in the level, with the clique so far, is a
//      candidate at once; it takes no further part.
//   2. Complete remainder: if the live points form a complete graph, they are the level's
//      last candidate, and the level ends.
//   3. Pivot: the live point of largest live degree, the lowest index among equals. Its
//      live neighbours form the next level, searched before the pass goes on.
//   4. Retirement: the pivot leaves play; so does every neighbour of the pivot whose other
//      live neighbours are all neighbours of the pivot too (the pivot covers it); then every
//      point that this leaves without a live neighbour.
// Candidates reach the report in this order: entry candidates (by index), then each pivot's
// level in the order the pivots are chosen, then the complete remainder. The walk
// (compact_walk.h) and the ordered groups (ordered_groups.h) both run levels by these steps;
// the walk over a graph's full rows (wide_walk.cpp) does the same with kept degrees.
#pragma once

#include <cstddef>

#include "compact_set.h"

namespace cliques {

// What a look over a level's live points finds.
struct LevelLook {
  int pivot = -1;        // largest live degree, the lowest index among equals
  int degree = -1;       // the pivot's live degree
  bool complete = true;  // every live point is joined to every other
};

// Looks at the `count` live points of a level in increasing order. `seen(point, degree)` is
// told about each point looked at and returns whether the look must go on past the moment
// when the pivot and completeness are settled (the first point of degree count - 1 in an
// incomplete level is the pivot: no later point can beat it).
// The look itself, over `words` words of live points, `degreeOf(point)` its degree in them.
template <typename Degree, typename Seen>
inline LevelLook LookAtLevelOf(const Word* live, std::size_t words, int count, Degree&& degreeOf, Seen&& seen) {
  LevelLook look;
  for (std::size_t w = 0; w < words; ++w) {
    for (Word bits = live[w]; bits != 0; bits &= bits - 1) {
      const int point = static_cast<int>(w) * kWordBits + std::countr_zero(bits);
      const int degree = degreeOf(point);
      if (degree != count - 1) look.complete = false;
      if (degree > look.degree) {
        look.degree = degree;
        look.pivot = point;
      }
      const bool more = seen(point, degree);
      if (!look.complete && look.degree == count - 1 && !more) return look;
    }
  }
  return look;
}

template <std::size_t W, typename Seen>
inline LevelLook LookAtLevel(const CompactSet<W>* rows, const CompactSet<W>& live, int count, Seen&& seen) {
  return LookAtLevelOf(
      live.data(), W, count, [&](int point) { return CountAnd(rows[point], live); }, seen);
}

// The retirement of one pass (step 4), once the pivot is chosen and `next`, its live
// neighbours, taken. Returns the points still live after the pass. `seen(point)` is told
// about each point of `next` on the way.
template <std::size_t W, typename Seen>
inline CompactSet<W> Retire(const CompactSet<W>* rows, const CompactSet<W>& live, int pivot, const CompactSet<W>& next,
                            Seen&& seen) {
  CompactSet<W> rest = live;
  Remove(rest, pivot);
  const CompactSet<W> missed = AndNot(rest, next);  // live points the pivot is not joined to
  CompactSet<W> touched{};                          // live neighbours of covered points
  bool anyCovered = false;
  ForEach(next, [&](int point) {
    seen(point);
    if (!Meets(rows[point], missed)) {
      Remove(rest, point);
      touched = Or(touched, rows[point]);
      anyCovered = true;
    }
  });
  if (anyCovered) {
    // Only neighbours of covered points can have lost their last live neighbour.
    const CompactSet<W> kept = rest;
    ForEach(And(touched, kept), [&](int point) {
      if (!Meets(rows[point], kept)) Remove(rest, point);
    });
  }
  return rest;
}

// The same two steps on wide sets: `width` words each, rows of `width` words.
template <typename Seen>
inline LevelLook LookAtLevel(const Word* rows, std::size_t width, const Word* live, int count, Seen&& seen) {
  auto degreeOf = [&](int point) { return CountIn(rows + static_cast<std::size_t>(point) * width, live, 0, width); };
  return LookAtLevelOf(live, width, count, degreeOf, seen);
}

// `live` is changed in place; `scratch` holds 2·width words.
inline void Retire(const Word* rows, std::size_t width, Word* live, int pivot, const Word* next, Word* scratch) {
  auto row = [&](int point) { return rows + static_cast<std::size_t>(point) * width; };
  Word* missed = scratch;
  Word* touched = scratch + width;
  live[static_cast<std::size_t>(pivot) / kWordBits] &= ~(Word{1} << (pivot % kWordBits));
  for (std::size_t w = 0; w < width; ++w) {
    missed[w] = live[w] & ~next[w];
    touched[w] = 0;
  }
  bool anyCovered = false;
  for (std::size_t w = 0; w < width; ++w) {
    for (Word bits = next[w]; bits != 0; bits &= bits - 1) {
      const int point = static_cast<int>(w) * kWordBits + std::countr_zero(bits);
      const Word* r = row(point);
      Word meets = 0;
      for (std::size_t v = 0; v < width; ++v) meets |= r[v] & missed[v];
      if (meets == 0) {
        live[w] &= ~(Word{1} << (point % kWordBits));
        for (std::size_t v = 0; v < width; ++v) touched[v] |= r[v];
        anyCovered = true;
      }
    }
  }
  if (!anyCovered) return;
  // Points left without a live neighbour are found against the live set after the covered
  // points left; removing one changes nobody's neighbours, since it has none.
  for (std::size_t w = 0; w < width; ++w) touched[w] &= live[w];
  for (std::size_t w = 0; w < width; ++w) {
    for (Word bits = touched[w]; bits != 0; bits &= bits - 1) {
      const int point = static_cast<int>(w) * kWordBits + std::countr_zero(bits);
      const Word* r = row(point);
      Word meets = 0;
      for (std::size_t v = 0; v < width; ++v) meets |= r[v] & live[v];
      if (meets == 0) live[w] &= ~(Word{1} << (point % kWordBits));
    }
  }
}

}  // namespace cliques
