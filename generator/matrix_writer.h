// Writes a BitMatrix as an adjacency matrix file: the point count on two
// lines, then one line per row, its entries as the digits 0 and 1 with one
// space between neighbours, each line ending in a line feed.
//
// Text is built a whole row at a time in a large buffer, 16 output bytes per
// byte of the row from a table, and handed to write() in large blocks: at
// 32767 points the file is about 2.1 GB.
#pragma once

#include "bit_matrix.h"
#include "progress.h"

// Writes the whole file for `matrix` to the open descriptor `fd`, looping over
// partial writes and EINTR. Returns false as soon as a write fails; what was
// written before stays. Does not close fd. Allocates its buffer once (throws
// std::bad_alloc, before the first byte is written, if it cannot) and nothing
// in the loop. Tells `progress`, if given, after each row.
bool WriteMatrixFile(int fd, const BitMatrix& matrix, ProgressSink* progress = nullptr);
