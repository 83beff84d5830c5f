// The adjacency matrix of a generated graph, one bit per entry.
//
// Each row is a run of 64-bit words. Column c of a row lives in word c / 64 at
// bit 63 - c % 64, so a word read from its top bit down lists its columns in
// file order: the draws fill words in that order, and the writer turns the
// bytes of a word into text from the most significant one down. Bits past the
// last column stay 0. Rows lie one cache line further apart than their
// length: with a stride of a power of two (4 KiB at 32767 points) the 64 rows
// of a block would all fall into the same cache set. At 32767 points the whole
// matrix is about 128 MiB; it is aligned to 2 MiB and, where the system has
// them, asked for huge pages, which saves tens of thousands of page faults
// and keeps the mirror's column walks within the TLB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

class BitMatrix {
 public:
  // A points x points matrix of zeros, points >= 1. Throws std::bad_alloc when
  // the rows cannot be had.
  explicit BitMatrix(int points);

  int Points() const { return points_; }
  int WordsPerRow() const { return wordsPerRow_; }
  std::uint64_t* Row(int row) { return words_.get() + static_cast<std::size_t>(row) * rowStride_; }
  const std::uint64_t* Row(int row) const { return words_.get() + static_cast<std::size_t>(row) * rowStride_; }

  void Set(int row, int column) { Row(row)[column / 64] |= std::uint64_t{1} << (63 - column % 64); }

  // Copies every entry (i, j) with j > i to (j, i), by 64 x 64 block
  // transposes. Expects the lower triangle and diagonal to be 0. Allocates nothing.
  void MirrorUpperTriangle();

 private:
  static constexpr std::align_val_t kAlignment{std::size_t{1} << 21};
  struct Release {
    void operator()(std::uint64_t* words) const { ::operator delete(words, kAlignment); }
  };

  int points_;
  int wordsPerRow_;
  int rowStride_;  // words from one row to the next
  std::unique_ptr<std::uint64_t[], Release> words_;
};
