// The walk over the rows of the whole graph.
//
// A level is a bit set of live points over the graph's own rows, never a copy of rows, and
// the recursion runs on an explicit stack: a graph whose largest clique has 32766 points nests
// that deep. A level whose parent has nothing left takes the parent's place, so such nests
// cost no memory per level. Each level also keeps the points joined to every point of the
// current clique (the common neighbourhood): a candidate is maximal exactly when no such point
// outside it is joined to all of its points, and once an out-of-play point of that set is
// joined to every live point, nothing below can be maximal and the level is cut. Levels that
// have become small are re-indexed: into a compact space (compact_walk.h), or into rows at
// most half as wide, walked the same way or run as ordered groups. A level run as ordered
// groups, re-indexed or given up by its walk, is held in a compact space where it fits one,
// and as wide groups (wide_groups.h) where it does not, or where it is the whole graph's.
#pragma once

#include "graph.h"
#include "search_context.h"

namespace cliques {

// Writes every maximal clique of two or more points of `graph` through `context`, in search
// order; `clique` (empty) is the clique of the current path while the walk runs.
void WalkGraph(const Graph& graph, SearchContext& context, PointList& clique);

}  // namespace cliques
