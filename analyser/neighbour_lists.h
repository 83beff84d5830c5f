// Neighbour lists of a sparse graph, for the walk over its rows.
//
// On a sparse graph a level's rows are mostly zero words: re-indexing a level from its
// points' lists takes a step per neighbour instead of a look at every word. Where they fit,
// the lists also hold each point's joined pairs of neighbours (the triangles through it): a
// pivot's level then finds the pairs among its points in a step per pair, where the lists
// take a step per neighbour of every point of the level, nearly all outside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "graph.h"

namespace cliques {

struct NeighbourLists {
  std::vector<std::size_t> start;  // where each point's list starts, and one past the last
  std::vector<std::int16_t> neighbours;
  // Each point's neighbours joined to each other, every such pair once; empty when they
  // did not fit.
  std::vector<std::size_t> pairStart;
  std::vector<std::array<std::int16_t, 2>> pairs;

  bool HasPairs() const { return !pairStart.empty(); }
  std::span<const std::int16_t> NeighboursOf(std::size_t point) const {
    return {neighbours.data() + start[point], start[point + 1] - start[point]};
  }
  // Only where HasPairs().
  std::span<const std::array<std::int16_t, 2>> PairsOf(std::size_t point) const {
    return {pairs.data() + pairStart[point], pairStart[point + 1] - pairStart[point]};
  }
};

// Whether a step per neighbour of `pivot` costs less than a step per word of a set of
// `words` words that holds some of them. A level's points are a set of the pivot's
// neighbours: on a sparse graph its words are as often empty as not, and a step per word
// mispredicts about every other one, where the pivot's list takes a step per neighbour
// without a branch.
inline bool ListBeatsWords(const NeighbourLists& lists, int pivot, std::size_t words) {
  return lists.NeighboursOf(static_cast<std::size_t>(pivot)).size() <= 2 * words;
}

// Calls visit(point, in) for each neighbour of `pivot`, in increasing order, with `in` 1 where
// the point is in `set` and 0 where not.
template <typename Visit>
void ForEachNeighbourMarked(const NeighbourLists& lists, int pivot, const Word* set, Visit&& visit) {
  for (const std::int16_t neighbour : lists.NeighboursOf(static_cast<std::size_t>(pivot))) {
    visit(static_cast<int>(neighbour), static_cast<int>(TestBit(set, static_cast<std::size_t>(neighbour))));
  }
}

// The lists of the `size` points whose rows of `width` words start at `rows`, with the given
// degrees; null when they would take more than half the memory of the rows. The joined pairs
// are kept when they take at most that much again. A large graph's lists are made on up to
// `workers` workers; they are the same on any number.
std::shared_ptr<const NeighbourLists> ListNeighboursIfSparse(const Word* rows, std::size_t width, int size,
                                                             const std::vector<std::int16_t>& degrees, int workers = 1);

}  // namespace cliques
