#include "random_matrix.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>

#include "draw_stream.h"
#include "matrix_writer.h"
#include "rand48.h"

namespace {

// Row i takes the draws of columns i+1 to N-1, straight from the stream into
// its words; the lower triangle is filled afterwards by mirroring.
void DrawUpperTriangle(BitMatrix& matrix, DrawStream& draws, ProgressSink* progress) {
  const int points = matrix.Points();
  for (int row = 0; row + 1 < points; ++row) {
    std::uint64_t* words = matrix.Row(row);
    int column = row + 1;
    const int offset = column % 64;
    const int head = std::min(64 - offset, points - column);
    words[column / 64] |= draws.Take(head) >> offset;
    for (column += head; column < points; column += 64) {
      words[column / 64] = draws.Take(std::min(64, points - column));
    }
    if (progress != nullptr) progress->Drawn(row + 1, points);
  }
}

}  // namespace

BitMatrix BuildRandomMatrix(std::int16_t points, float p, long seed, ProgressSink* progress) {
  BitMatrix matrix(points);
  const std::optional<std::uint64_t> lastJoining = rand48::LastStateBelow(p);
  // With p = 0 no draw can join a pair, so the draws are not computed at all.
  if (!lastJoining) return matrix;
  // drand48 steps before it returns, so the first draw is one step on.
  DrawStream draws(rand48::Next(rand48::SeededState(seed)), *lastJoining);
  DrawUpperTriangle(matrix, draws, progress);
  matrix.MirrorUpperTriangle();
  return matrix;
}

MatrixOutcome WriteRandomMatrix(int fd, std::int16_t points, float p, long seed, ProgressSink* progress) {
  MatrixOutcome outcome = MatrixOutcome::written;
  try {
    if (!WriteMatrixFile(fd, BuildRandomMatrix(points, p, seed, progress), progress)) outcome = MatrixOutcome::writeFailed;
  } catch (const std::bad_alloc&) {
    outcome = MatrixOutcome::outOfMemory;
  }
  if (::close(fd) != 0 && outcome == MatrixOutcome::written) outcome = MatrixOutcome::writeFailed;
  return outcome;
}
