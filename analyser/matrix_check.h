// The checks that end every read of the matrix, once all its rows are in the graph.
#pragma once

#include "graph.h"

namespace cliques {

// Checks the rows of `graph` (pointCount, rowWords and connections set): no connection on
// the diagonal and the matrix equal to its transpose. On success fills the degrees, points
// `ReferenceMatrix` at the rows and returns true; on failure leaves both as they were. The
// rows are split among at most `workers` workers, the symmetry check by pairs of 64 × 64 tiles.
bool FinishMatrix(Graph& graph, int workers);

}  // namespace cliques
