// The random graph itself: one draw of the 48-bit sequence per pair of
// points, in the order (0,1), (0,2), ..., (0,N-1), (1,2), ..., (N-2,N-1); a
// pair is joined when the draw is below p. All draws are made into the bit
// matrix before the first byte of the file is written.
#pragma once

#include <cstdint>

#include "bit_matrix.h"
#include "progress.h"

// Builds the symmetric, zero-diagonal matrix for `points` (1 to 32767) and
// probability `p` (0 to 1), drawing from the sequence that srand48(seed)
// starts. Tells `progress`, if given, after each row of draws. Throws
// std::bad_alloc if the matrix cannot be had.
BitMatrix BuildRandomMatrix(std::int16_t points, float p, long seed, ProgressSink* progress = nullptr);

enum class MatrixOutcome { written, outOfMemory, writeFailed };

// Builds the matrix as above, writes it to `fd` (open for writing, empty) and
// closes fd on every path. outOfMemory leaves the file empty; writeFailed
// covers a failed write and a failed close. `progress`, if given, hears of
// each row drawn and written. Never throws.
MatrixOutcome WriteRandomMatrix(int fd, std::int16_t points, float p, long seed, ProgressSink* progress = nullptr);
