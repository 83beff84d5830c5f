// Reader of Matrix Market files (.mtx), the exchange format of sparse matrix collections.
//
// The first line is the banner "%%MatrixMarket matrix FORMAT FIELD SYMMETRY" (its words in
// any case); lines that begin with % after it are comments, and blank lines are skipped. The
// size line follows: "ROWS COLUMNS ENTRIES" for the coordinate format, whose entries are
// "ROW COLUMN" (field pattern) or "ROW COLUMN VALUE" (integer or real), one a line, exactly
// ENTRIES of them; "ROWS COLUMNS" for the array format, whose values run column after column,
// the whole matrix for general and the lower triangle with its diagonal for symmetric.
// Points are 1 to ROWS, and the matrix must be square. Every entry whose value is not zero
// joins its row and column, whichever half it stands in; an entry written as zero (0, -0.0,
// 0e5) joins nothing. The value is judged by its digits, so no rounding can make a tiny
// value zero.
#pragma once

#include "graph.h"
#include "input.h"

namespace tomatrix {

// Reads the whole file. Refuses, with the line concerned: a missing or malformed banner, an
// object other than matrix, the fields complex and the symmetries skew-symmetric and
// hermitian, a malformed size line, a matrix that is not square, of no points or more than
// 32767 (at the size line), an entry of the wrong shape, an index outside 1 to ROWS, a value
// that is no number of its field, more entries than declared; and a file that ends before
// all of them. Throws only std::bad_alloc.
ReadResult ReadMatrixMarket(Input& input);

}  // namespace tomatrix
