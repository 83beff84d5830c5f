// Point sets of a compact space: at most 64·W points, W words, passed by value.
//
// Levels that have shrunk to a few hundred points are re-indexed into such a space, where a
// live degree is one popcount of (row AND live set) and a set fits in registers, so nothing
// per point has to be stored, lowered or restored.
#pragma once

#include <array>
#include <bit>
#include <cstddef>

#include "graph.h"

namespace cliques {

template <std::size_t W>
using CompactSet = std::array<Word, W>;

template <std::size_t W>
inline CompactSet<W> And(const CompactSet<W>& a, const CompactSet<W>& b) {
  CompactSet<W> r;
  for (std::size_t w = 0; w < W; ++w) r[w] = a[w] & b[w];
  return r;
}
template <std::size_t W>
inline CompactSet<W> Or(const CompactSet<W>& a, const CompactSet<W>& b) {
  CompactSet<W> r;
  for (std::size_t w = 0; w < W; ++w) r[w] = a[w] | b[w];
  return r;
}
template <std::size_t W>
inline CompactSet<W> AndNot(const CompactSet<W>& a, const CompactSet<W>& b) {
  CompactSet<W> r;
  for (std::size_t w = 0; w < W; ++w) r[w] = a[w] & ~b[w];
  return r;
}
template <std::size_t W>
inline bool Any(const CompactSet<W>& a) {
  Word any = 0;
  for (std::size_t w = 0; w < W; ++w) any |= a[w];
  return any != 0;
}
template <std::size_t W>
inline bool Meets(const CompactSet<W>& a, const CompactSet<W>& b) {
  Word any = 0;
  for (std::size_t w = 0; w < W; ++w) any |= a[w] & b[w];
  return any != 0;
}
template <std::size_t W>
inline int Count(const CompactSet<W>& a) {
  int n = 0;
  for (std::size_t w = 0; w < W; ++w) n += std::popcount(a[w]);
  return n;
}
template <std::size_t W>
inline int CountAnd(const CompactSet<W>& a, const CompactSet<W>& b) {
  int n = 0;
  for (std::size_t w = 0; w < W; ++w) n += std::popcount(a[w] & b[w]);
  return n;
}
template <std::size_t W>
inline bool Has(const CompactSet<W>& a, int point) {
  return (a[static_cast<std::size_t>(point / kWordBits)] >> (point % kWordBits)) & 1u;
}
template <std::size_t W>
inline void Add(CompactSet<W>& a, int point) {
  a[static_cast<std::size_t>(point / kWordBits)] |= Word{1} << (point % kWordBits);
}
template <std::size_t W>
inline void Remove(CompactSet<W>& a, int point) {
  a[static_cast<std::size_t>(point / kWordBits)] &= ~(Word{1} << (point % kWordBits));
}
// The lowest point of a non-empty set.
template <std::size_t W>
inline int First(const CompactSet<W>& a) {
  for (std::size_t w = 0; w < W; ++w) {
    if (a[w] != 0) return static_cast<int>(w) * kWordBits + std::countr_zero(a[w]);
  }
  return -1;
}
// Calls visit(point) for each point of the set, in increasing order.
template <std::size_t W, typename Visit>
inline void ForEach(const CompactSet<W>& a, Visit&& visit) {
  for (std::size_t w = 0; w < W; ++w) {
    for (Word bits = a[w]; bits != 0; bits &= bits - 1) visit(static_cast<int>(w) * kWordBits + std::countr_zero(bits));
  }
}

}  // namespace cliques
