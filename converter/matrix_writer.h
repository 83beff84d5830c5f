// Writes a graph in the layout randnet writes: N on each of two lines, then row i of the
// matrix on line i + 2, its entries as the digits 0 and 1 with one blank between neighbours,
// every line ending with a line feed and nothing after the last.
//
// At 32767 points that is 2.1 GB, so the text of a row is made from a table, 16 bytes of text
// for each byte of the row, into a buffer that goes to write() in blocks of 1 MiB.
#pragma once

#include "adjacency.h"

namespace tomatrix {

// Writes the whole file for `matrix` to `fd`. Returns 0, or the errno of the first write that
// failed (what was written before stays). Does not close fd. Allocates its buffer once and
// nothing in the loop; throws std::bad_alloc, before the first write, if it cannot.
int WriteMatrixFile(int fd, const Adjacency& matrix);

}  // namespace tomatrix
