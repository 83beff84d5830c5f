// Reader of adjacency matrix files, the format cliques reads: a count N, the count again,
// then the N × N elements row after row, as integer tokens separated by any white space.
//
// It accepts exactly the files cliques accepts, so that --from=matrix turns any of them into
// the conventional layout. A token is optional white space, an optional sign, optional white
// space again, then decimal digits; it ends before the first byte that is no digit. Its
// digits wrap modulo 2^64 and a minus sign negates modulo 2^64. The first count is taken in
// its low 16 bits and the second in its low 32 bits, both as signed numbers, and they must be
// equal and positive. An element is a connection when it is not 0; the diagonal must be 0
// and the matrix symmetric. Nothing after the last element is read.
//
// Each element is checked as it is read: a lower-triangle element against the upper one read
// before it, so a problem is reported at its own line.
#pragma once

#include "graph.h"
#include "input.h"

namespace tomatrix {

// Reads the matrix and stops after its last element. Refuses a count or element that is no
// token or is missing, counts that differ or are not positive (a count above 32767 written
// twice as the limit on points), a connection on the diagonal, an asymmetric pair, and a
// failed read. Throws only std::bad_alloc.
ReadResult ReadMatrixFile(Input& input);

}  // namespace tomatrix
