#include "bit_matrix.h"

#include <algorithm>

namespace {

// Transposes a 64 x 64 bit block held as 64 words, column c of word r at bit
// 63 - c: swaps ever smaller off-diagonal sub-blocks, 32 x 32 down to 1 x 1.
void Transpose(std::uint64_t (&block)[64]) {
  std::uint64_t mask = 0x00000000FFFFFFFFull;
  for (int width = 32; width != 0; width >>= 1, mask ^= mask << width) {
    for (int k = 0; k < 64; k = ((k | width) + 1) & ~width) {
      const std::uint64_t swap = (block[k] ^ (block[k | width] >> width)) & mask;
      block[k] ^= swap;
      block[k | width] ^= swap << width;
    }
  }
}

}  // namespace

BitMatrix::BitMatrix(int points)
    : points_(points),
      wordsPerRow_((points + 63) / 64),
      rowStride_(wordsPerRow_ + 8),
      words_(static_cast<std::size_t>(points) * static_cast<std::size_t>(rowStride_), 0) {}

void BitMatrix::MirrorUpperTriangle() {
  // Blocks go by tiles of 8 x 8, so the words read and the words written both
  // stay within 512 rows and one cache line of each: a plain sweep would write
  // every row of the matrix once per block row.
  constexpr int kTile = 8;
  std::uint64_t block[64];
  for (int tileRow = 0; tileRow < wordsPerRow_; tileRow += kTile) {
    for (int tileColumn = tileRow; tileColumn < wordsPerRow_; tileColumn += kTile) {
      for (int blockRow = tileRow; blockRow < std::min(tileRow + kTile, wordsPerRow_); ++blockRow) {
        const int firstRow = blockRow * 64;
        const int rows = std::min(64, points_ - firstRow);
        for (int blockColumn = std::max(blockRow, tileColumn);
             blockColumn < std::min(tileColumn + kTile, wordsPerRow_); ++blockColumn) {
          for (int r = 0; r < 64; ++r) block[r] = r < rows ? Row(firstRow + r)[blockColumn] : 0;
          Transpose(block);
          const int firstColumn = blockColumn * 64;
          const int columns = std::min(64, points_ - firstColumn);
          // On the diagonal the block and its transpose share the words;
          // elsewhere the transpose lands in the still empty lower triangle.
          for (int c = 0; c < columns; ++c) Row(firstColumn + c)[blockRow] |= block[c];
        }
      }
    }
  }
}
