// Ordered groups on a wide space: a level of more points than a compact space holds (the
// whole graph, or a hub's neighbourhood), run as ordered_groups.h describes.
//
// Its cliques are kept as ascending lists of points, two bytes a point, since a set per
// clique would cost a bit for every point of the space. The pivoting search works on wide
// sets only while its branch is large and goes on in a compact space once the points of the
// branch fit one; the replay of the passes likewise hands a level over to the compact
// ordered groups as soon as the level fits a compact space.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "clique_output.h"
#include "graph.h"
#include "ordered_memory.h"

namespace cliques {

class WideGroups {
 public:
  // Receives a clique as its points in the space, ascending.
  using Emit = std::function<void(std::span<const std::uint16_t>)>;

  // The space: `size` points with rows of `width` words at `rows`, which must outlive this.
  // Branches and levels of at most `compactPoints` points (512 at most, 0: none) go on in a
  // compact space.
  WideGroups(const Word* rows, std::size_t width, int size, int compactPoints, ReportWriter& report);

  // Finds the cliques of the level: `points` are its points in play, `outside` the points
  // outside it joined to all of the clique so far (both sets of `width` words). Keeps them
  // and returns true, unless keeping them takes more than `hold` allows, or is expected to
  // (clique_estimate.h): then it keeps nothing and returns false. A level expected to fit may
  // take the hold's MostIfExpected(). `topLevel` makes the search report its progress as the
  // share of the level's points it is done with.
  bool Collect(const Word* points, const Word* outside, OrderedHold& hold, bool topLevel);

  // Writes the kept cliques of the level on `points` in the order of the search.
  void Write(const Word* points, const Emit& emit, bool topLevel);

 private:
  class Finder;
  template <std::size_t W>
  void ReplayCompact(const Word* points, std::size_t lo, std::size_t hi, const Emit& emit);
  void Replay(const Word* points, std::size_t lo, std::size_t hi, const Emit& emit, bool topLevel);
  Word* Buffer(std::size_t depth);
  bool Holds(std::uint32_t clique, int point) const;
  void EmitClique(std::uint32_t clique, const Emit& emit);
  void EmitNow(std::uint32_t clique, const Emit& emit) const;
  void FlushQueued(const Emit& emit);

  const Word* rows_;
  std::size_t width_;
  int compactPoints_;
  ReportWriter& report_;
  std::vector<std::uint16_t> points_;   // the cliques' points, one list after another
  std::vector<std::uint32_t> starts_;   // where each list starts, and one past the last
  std::vector<std::uint32_t> order_;    // the cliques, reordered group by group
  std::vector<std::unique_ptr<Word[]>> buffers_;  // 4·width words for each depth of the replay
  std::vector<int> rank_;               // a point's place in the level being handed over
  std::size_t replayDepth_ = 0;         // levels of the replay under way, for Buffer
  // Cliques on their way out, a few behind the replay: their lists are fetched from memory
  // while the ones before them are written (see EmitClique).
  static constexpr std::size_t kQueue = 16;
  std::array<std::uint32_t, kQueue> queue_{};
  std::size_t queueHead_ = 0;           // the next to write
  std::size_t queueTail_ = 0;           // one past the last queued
};

}  // namespace cliques
