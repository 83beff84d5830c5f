#include "random_matrix.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>

#include "matrix_writer.h"
#include "rand48.h"

namespace {

// Outcomes of consecutive draws, 64 to a word, the first in the top bit.
// Eight lanes step the generator eight draws at a time, so eight independent
// multiplies are in flight instead of one chain; words are made a batch at a
// time in a tight loop that keeps the lanes in registers.
class DrawStream {
 public:
  // A pair joins when its draw's state is at most `lastJoining`.
  DrawStream(std::uint64_t state, std::uint64_t lastJoining) : lastJoining_(lastJoining) {
    for (unsigned lane = 0; lane < kLanes; ++lane) lanes_[lane] = rand48::JumpOf(lane + 1).Apply(state);
  }

  // The next `count` outcomes (1 to 64) in the top bits of the result, the
  // other bits 0.
  std::uint64_t Take(int count) {
    std::uint64_t taken = pending_;
    if (count > available_) {
      const std::uint64_t fresh = NextWord();
      taken |= fresh >> available_;
      const int fromFresh = count - available_;
      pending_ = fromFresh == 64 ? 0 : fresh << fromFresh;
      available_ = 64 - fromFresh;
    } else {
      pending_ = count == 64 ? 0 : pending_ << count;
      available_ -= count;
    }
    return count == 64 ? taken : taken & ~(~std::uint64_t{0} >> count);
  }

 private:
  static constexpr unsigned kLanes = 8;
  static constexpr unsigned kBatchWords = 256;
  static constexpr rand48::Jump kLaneJump = rand48::JumpOf(kLanes);

  std::uint64_t NextWord() {
    if (next_ == kBatchWords) {
      MakeBatch();
      next_ = 0;
    }
    return batch_[next_++];
  }

  // Kept out of line so the lanes get the registers to themselves.
  [[gnu::noinline]] void MakeBatch() {
    std::uint64_t lanes[kLanes];
    std::copy(std::begin(lanes_), std::end(lanes_), lanes);
    const std::uint64_t lastJoining = lastJoining_;
    for (std::uint64_t& out : batch_) {
      std::uint64_t word = 0;
      for (unsigned round = 0; round < 64 / kLanes; ++round) {
        for (unsigned lane = 0; lane < kLanes; ++lane) {
          word = word + word + (lanes[lane] <= lastJoining ? 1u : 0u);
          lanes[lane] = kLaneJump.Apply(lanes[lane]);
        }
      }
      out = word;
    }
    std::copy(std::begin(lanes), std::end(lanes), lanes_);
  }

  std::uint64_t lanes_[kLanes];
  std::uint64_t lastJoining_;
  std::uint64_t batch_[kBatchWords];
  unsigned next_ = kBatchWords;
  std::uint64_t pending_ = 0;
  int available_ = 0;
};

// Row i takes the draws of columns i+1 to N-1, straight from the stream into
// its words; the lower triangle is filled afterwards by mirroring.
void DrawUpperTriangle(BitMatrix& matrix, std::uint64_t state, std::uint64_t lastJoining, ProgressSink* progress) {
  DrawStream draws(state, lastJoining);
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
  DrawUpperTriangle(matrix, rand48::SeededState(seed), *lastJoining, progress);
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
