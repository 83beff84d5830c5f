#include "bit_matrix.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace {

// One stage of the transpose of a 64 x 64 bit block held as 64 words, column
// c of word r at bit 63 - c: swaps the two off-diagonal width x width
// sub-blocks of every 2width x 2width block on the diagonal. Unrolled with the
// width fixed, every swap has constant offsets and the block stays in L1.
template <int width>
void SwapSubBlocks(std::uint64_t (&block)[64]) {
  constexpr std::uint64_t lowHalves = [] {
    std::uint64_t mask = 0;
    for (int bit = 0; bit < 64; ++bit) {
      if ((bit / width) % 2 == 0) mask |= std::uint64_t{1} << bit;
    }
    return mask;
  }();
#pragma GCC unroll 64
  for (int k = 0; k < 64; ++k) {
    if (k & width) continue;
    const std::uint64_t swap = (block[k] ^ (block[k + width] >> width)) & lowHalves;
    block[k] ^= swap;
    block[k + width] ^= swap << width;
  }
}

void Transpose(std::uint64_t (&block)[64]) {
  SwapSubBlocks<32>(block);
  SwapSubBlocks<16>(block);
  SwapSubBlocks<8>(block);
  SwapSubBlocks<4>(block);
  SwapSubBlocks<2>(block);
  SwapSubBlocks<1>(block);
}

}  // namespace

BitMatrix::BitMatrix(int points)
    : points_(points), wordsPerRow_((points + 63) / 64), rowStride_(wordsPerRow_ + 8) {
  const auto alignment = static_cast<std::size_t>(kAlignment);
  const std::size_t bytes = (static_cast<std::size_t>(points) * rowStride_ * sizeof(std::uint64_t) + alignment - 1) /
                            alignment * alignment;
  void* const storage = ::operator new(bytes, kAlignment);
#if defined(MADV_HUGEPAGE)
  ::madvise(storage, bytes, MADV_HUGEPAGE);  // only a hint: without it the pages are small
#endif
  std::memset(storage, 0, bytes);
  words_.reset(static_cast<std::uint64_t*>(storage));
}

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
