// The maximal clique search.
//
// At each level the live point of largest live degree (lowest index among equals) is the
// pivot; its live neighbours form the next level; then the pivot and every neighbour whose
// other live neighbours are all neighbours of the pivot leave play. The order in which this
// hands over candidates is the order of the report, so it is kept exactly.
//
// Inside, a level is a bit set of live points over the rows of the input graph, never a copy
// of rows, and the recursion runs on an explicit stack: a graph whose largest clique has
// 32766 points nests that deep. A level whose parent has nothing left takes the parent's
// place, so such nests cost no memory per level. Each level also keeps the points connected
// to every point of the current clique (the common neighbourhood). A candidate is maximal
// exactly when no such point outside it is connected to all of its points, and once an
// out-of-play point of that set is connected to every live point, nothing below can be
// maximal and the level is cut. Levels that have become small are re-indexed: onto rows at
// most half as wide, searched the same way, or, with at most 64 points in play, in the
// compact form of compact_search.h.
#pragma once

#include "clique_output.h"
#include "graph.h"

#include <cstddef>

namespace cliques {

// Writes every maximal clique of two or more points of `graph` (filled by ReadMatrix, which
// also set `ReferenceMatrix` to its rows) into `report`, one line each, in search order, and
// counts them in `CliqueCount`. `CurrentClique` must be empty; it is empty again on return.
// Stops early once the report has failed, since nothing more can reach the file.
// Throws only std::bad_alloc.
void SearchCliques(const Graph& graph, ReportWriter& report);

// How the work is split between the forms of a level; the output is the same for every
// value. Small levels (at most 64 * compactWords points with their possible extenders) are
// re-indexed into rows of that many words; 0 keeps every level on the rows of the graph.
struct SearchTuning {
  int compactWords = 8;   // 0 to 8
  int compactLive = 64;   // most points in play of a compact level
  // Degrees a level keeps for its points while a deeper level runs, over all levels; past
  // this they are counted again when the deeper level returns (bounds memory, costs time).
  std::size_t savedDegrees = std::size_t{8} << 20;
  // Re-index rows in plain word steps, without the processor's bit extract or vectors, even
  // where it has fast ones.
  bool portableGather = false;
  // Memory for the cliques of one level found ahead of their order (ordered groups); a level
  // with more is walked pass by pass. 0 walks every level.
  std::size_t orderedBytes = std::size_t{16} << 20;
  // Walk levels instead where experience says that their pivots' levels are rarely empty;
  // false: ordered groups wherever they fit.
  bool adaptive = true;
  // Offer the whole graph to the ordered groups too, not only the levels below it.
  bool orderedRoot = false;
  // Workers the search may use; the report is the same for every count.
  int workers = 1;
  // Hand out every level found, from the start, as tasks for other workers (for tests: every
  // way of running levels then runs split), but for the whole graph's first level, from inside
  // which the rest of the whole graph's level is handed out.
  bool splitEverywhere = false;
  // Memory for clique lines made on several workers ahead of the report's order.
  std::size_t aheadBytes = std::size_t{64} << 20;
};
void SearchCliques(const Graph& graph, ReportWriter& report, SearchTuning tuning);

}  // namespace cliques
