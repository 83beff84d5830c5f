#include "matrix_check.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

#include "run_on_workers.h"

namespace cliques {
namespace {

// Tiles of 64 × 64 bits are compared in groups of 8 × 8: a group's row of tiles is one cache
// line per matrix row, so the lines that both halves of a comparison load are used whole.
constexpr std::size_t kGroupTiles = 8;

// Transposes a 64 × 64 bit tile in place: bit c of word r trades places with bit r of word c.
void TransposeTile(Word tile[kWordBits]) {
  Word mask = 0x00000000FFFFFFFFu;
  for (int j = 32; j != 0; j >>= 1, mask ^= mask << j) {
    for (int k = 0; k < kWordBits; k = ((k | j) + 1) & ~j) {
      const Word t = ((tile[k] >> j) ^ tile[k | j]) & mask;
      tile[k] ^= t << j;
      tile[k | j] ^= t;
    }
  }
}

void LoadTile(const Graph& graph, std::size_t tileRow, std::size_t tileColumn, Word tile[kWordBits]) {
  const std::size_t first = tileRow * kWordBits;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kWordBits); ++i) {
    const std::size_t row = first + i;
    tile[i] = row < static_cast<std::size_t>(graph.pointCount) ? graph.Row(static_cast<int>(row))[tileColumn] : 0;
  }
}

// True if every tile of group row `g` at and right of the diagonal equals the transpose of
// its mirror tile. `occupied[r * tiles + c]` says whether tile (r, c) has a bit set: two empty
// mirror tiles agree, and a tile whose mirror is empty cannot. Gives up early once `stop` is set.
bool GroupRowIsSymmetric(const Graph& graph, const std::vector<std::uint8_t>& occupied, std::size_t g,
                         const std::atomic<bool>& stop) {
  const std::size_t tiles = graph.rowWords;
  Word upper[kWordBits];
  Word lower[kWordBits];
  for (std::size_t h = g; h * kGroupTiles < tiles; ++h) {
    if (stop.load(std::memory_order_relaxed)) return true;
    for (std::size_t r = g * kGroupTiles; r < std::min(tiles, (g + 1) * kGroupTiles); ++r) {
      for (std::size_t c = std::max(r, h * kGroupTiles); c < std::min(tiles, (h + 1) * kGroupTiles); ++c) {
        const bool here = occupied[r * tiles + c] != 0;
        if (here != (occupied[c * tiles + r] != 0)) return false;
        if (!here) continue;
        LoadTile(graph, r, c, upper);
        LoadTile(graph, c, r, lower);
        TransposeTile(lower);
        if (!std::equal(upper, upper + kWordBits, lower)) return false;
      }
    }
  }
  return true;
}

}  // namespace

bool FinishMatrix(Graph& graph, int workers) {
  const std::size_t points = static_cast<std::size_t>(std::max<int>(graph.pointCount, 0));
  const std::size_t tiles = graph.rowWords;
  std::vector<std::int16_t> degrees(points);
  std::vector<std::uint8_t> occupied(tiles * tiles);
  std::atomic<bool> failed{false};

  // Rows in order, a row of tiles at a time: the diagonal, the degrees, and which tiles
  // hold a bit.
  std::atomic<std::size_t> nextTileRow{0};
  RunOnWorkers(static_cast<int>(std::min<std::size_t>(workers, tiles)), [&](int) {
    std::array<Word, WordsFor(32767)> any;  // a row's words: the most points a graph has
    for (;;) {
      const std::size_t r = nextTileRow.fetch_add(1, std::memory_order_relaxed);
      if (r >= tiles || failed.load(std::memory_order_relaxed)) return;
      std::fill(any.begin(), any.begin() + tiles, Word{0});
      for (std::size_t point = r * kWordBits; point < std::min(points, (r + 1) * kWordBits); ++point) {
        const Word* row = graph.Row(static_cast<int>(point));
        if (TestBit(row, point)) {
          failed.store(true, std::memory_order_relaxed);
          return;
        }
        int degree = 0;
        for (std::size_t w = 0; w < tiles; ++w) {
          degree += std::popcount(row[w]);
          any[w] |= row[w];
        }
        degrees[point] = static_cast<std::int16_t>(degree);
      }
      for (std::size_t c = 0; c < tiles; ++c) occupied[r * tiles + c] = any[c] != 0;
    }
  });
  if (failed.load()) return false;

  std::atomic<std::size_t> nextGroupRow{0};
  const std::size_t groups = (tiles + kGroupTiles - 1) / kGroupTiles;
  RunOnWorkers(static_cast<int>(std::min<std::size_t>(workers, groups)), [&](int) {
    for (;;) {
      const std::size_t g = nextGroupRow.fetch_add(1, std::memory_order_relaxed);
      if (g >= groups || failed.load(std::memory_order_relaxed)) return;
      if (!GroupRowIsSymmetric(graph, occupied, g, failed)) failed.store(true, std::memory_order_relaxed);
    }
  });
  if (failed.load()) return false;

  graph.degrees = std::move(degrees);
  ReferenceMatrix = MatrixView{graph.connections.data(), graph.rowWords, graph.pointCount};
  return true;
}

}  // namespace cliques
