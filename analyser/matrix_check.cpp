#include "matrix_check.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "run_on_workers.h"

namespace cliques {
namespace {

// Tiles of 64 × 64 bits are compared in groups of 8 × 8: a group's row of tiles is one cache
// line per matrix row, so the lines that both halves of a comparison load are used whole.
constexpr std::size_t kGroupTiles = 8;
// Words of rows a worker is started for, at least.
constexpr std::size_t kWordsPerWorker = std::size_t{1} << 18;

// Transposes a 64 × 64 bit tile in place: bit c of word r trades places with bit r of word c.
// Each step j swaps the j × j blocks off the diagonal of every 2j × 2j block.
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

#if defined(__x86_64__) && defined(__GNUC__)
// The same steps on four words at a time, on processors that have AVX2. For j >= 4 the words
// k and k + j lie in different vectors; for j = 2 and 1 in the same one, and a permute brings
// each word's partner to it.
template <int j>
__attribute__((target("avx2"))) inline void SwapAcrossVectors(__m256i v[16], Word mask) {
  const __m256i m = _mm256_set1_epi64x(static_cast<long long>(mask));
  constexpr int d = j / 4;
  for (int i = 0; i < 16; i = ((i | d) + 1) & ~d) {
    const __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(v[i], j), v[i | d]), m);
    v[i] = _mm256_xor_si256(v[i], _mm256_slli_epi64(t, j));
    v[i | d] = _mm256_xor_si256(v[i | d], t);
  }
}

template <int j, int partner>
__attribute__((target("avx2"))) inline void SwapWithinVectors(__m256i v[16], __m256i lowerWordsMask) {
  for (int i = 0; i < 16; ++i) {
    const __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(v[i], j), _mm256_permute4x64_epi64(v[i], partner)),
                                       lowerWordsMask);
    v[i] = _mm256_xor_si256(v[i], _mm256_xor_si256(_mm256_slli_epi64(t, j), _mm256_permute4x64_epi64(t, partner)));
  }
}

__attribute__((target("avx2"))) bool MirrorsWide(const Word upper[kWordBits], const Word lower[kWordBits]) {
  __m256i v[16];
  for (int i = 0; i < 16; ++i) v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + 4 * i));
  SwapAcrossVectors<32>(v, 0x00000000FFFFFFFFu);
  SwapAcrossVectors<16>(v, 0x0000FFFF0000FFFFu);
  SwapAcrossVectors<8>(v, 0x00FF00FF00FF00FFu);
  SwapAcrossVectors<4>(v, 0x0F0F0F0F0F0F0F0Fu);
  constexpr long long kTwos = 0x3333333333333333;
  constexpr long long kOnes = 0x5555555555555555;
  SwapWithinVectors<2, _MM_SHUFFLE(1, 0, 3, 2)>(v, _mm256_set_epi64x(0, 0, kTwos, kTwos));
  SwapWithinVectors<1, _MM_SHUFFLE(2, 3, 0, 1)>(v, _mm256_set_epi64x(0, kOnes, 0, kOnes));
  __m256i differ = _mm256_setzero_si256();
  for (int i = 0; i < 16; ++i) {
    differ = _mm256_or_si256(differ, _mm256_xor_si256(v[i], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + 4 * i))));
  }
  return _mm256_testz_si256(differ, differ) != 0;
}

bool HasWideVectors() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// True if `upper` is the transpose of `lower` (which may be changed).
bool Mirrors(const Word upper[kWordBits], Word lower[kWordBits]) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasWideVectors()) return MirrorsWide(upper, lower);
#endif
  TransposeTile(lower);
  return std::equal(upper, upper + kWordBits, lower);
}

// The words of one group of tiles: 8 × 64 rows of 8 words each, copied together so that the
// tiles are taken from consecutive memory. Rows of the matrix are often 4096 bytes apart,
// and a tile's 64 words straight from them would fall into the same few cache sets.
struct TileGroup {
  static constexpr std::size_t kRows = kGroupTiles * kWordBits;
  alignas(64) Word words[kRows][kGroupTiles];
};

// Copies rows [rowGroup * 512, + 512) at words [wordGroup * 8, + 8) of the matrix; what lies
// past its last point or its last word reads as 0.
void LoadGroup(const Graph& graph, std::size_t rowGroup, std::size_t wordGroup, TileGroup& group) {
  const std::size_t firstWord = wordGroup * kGroupTiles;
  const std::size_t words = std::min(kGroupTiles, graph.rowWords - firstWord);
  for (std::size_t i = 0; i < TileGroup::kRows; ++i) {
    const std::size_t row = rowGroup * TileGroup::kRows + i;
    if (row >= static_cast<std::size_t>(graph.pointCount)) {
      std::fill(group.words[i], group.words[i] + kGroupTiles, Word{0});
    } else if (words == kGroupTiles) {
      std::memcpy(group.words[i], graph.Row(static_cast<int>(row)) + firstWord, sizeof group.words[i]);
    } else {
      std::copy(graph.Row(static_cast<int>(row)) + firstWord, graph.Row(static_cast<int>(row)) + firstWord + words, group.words[i]);
      std::fill(group.words[i] + words, group.words[i] + kGroupTiles, Word{0});
    }
  }
}

// Tile (r, c) of a group: its 64 words at rows 64 r to 64 r + 63, word c.
void TakeTile(const TileGroup& group, std::size_t r, std::size_t c, Word tile[kWordBits]) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(kWordBits); ++i) tile[i] = group.words[r * kWordBits + i][c];
}

// True if every tile of group row `g` at and right of the diagonal equals the transpose of
// its mirror tile. `occupied[r * tiles + c]` says whether tile (r, c) has a bit set: two empty
// mirror tiles agree, and a tile whose mirror is empty cannot. Gives up early once `stop` is set.
bool GroupRowIsSymmetric(const Graph& graph, const std::vector<std::uint8_t>& occupied, std::size_t g,
                         const std::atomic<bool>& stop) {
  const std::size_t tiles = graph.rowWords;
  TileGroup upperGroup;
  TileGroup lowerGroup;
  Word upper[kWordBits];
  Word lower[kWordBits];
  const std::size_t rowEnd = std::min(tiles, (g + 1) * kGroupTiles);
  for (std::size_t h = g; h * kGroupTiles < tiles; ++h) {
    if (stop.load(std::memory_order_relaxed)) return true;
    const std::size_t columnEnd = std::min(tiles, (h + 1) * kGroupTiles);
    bool any = false;
    for (std::size_t r = g * kGroupTiles; r < rowEnd; ++r) {
      for (std::size_t c = std::max(r, h * kGroupTiles); c < columnEnd; ++c) {
        const bool here = occupied[r * tiles + c] != 0;
        if (here != (occupied[c * tiles + r] != 0)) return false;
        any |= here;
      }
    }
    if (!any) continue;
    LoadGroup(graph, g, h, upperGroup);
    LoadGroup(graph, h, g, lowerGroup);
    for (std::size_t r = g * kGroupTiles; r < rowEnd; ++r) {
      for (std::size_t c = std::max(r, h * kGroupTiles); c < columnEnd; ++c) {
        if (occupied[r * tiles + c] == 0) continue;
        TakeTile(upperGroup, r - g * kGroupTiles, c - h * kGroupTiles, upper);
        TakeTile(lowerGroup, c - h * kGroupTiles, r - g * kGroupTiles, lower);
        if (!Mirrors(upper, lower)) return false;
      }
    }
  }
  return true;
}

}  // namespace

bool FinishMatrix(Graph& graph, int workers) {
  const std::size_t points = static_cast<std::size_t>(std::max<int>(graph.pointCount, 0));
  const std::size_t tiles = graph.rowWords;
  // A worker for each kWordsPerWorker words of rows at most: a thread takes longer to start
  // than a few hundred thousand words take to look at, and on a graph of 300 points the
  // threads started for its 1500 words cost a small run a millisecond.
  workers = static_cast<int>(std::clamp<std::size_t>(points * tiles / kWordsPerWorker, 1, static_cast<std::size_t>(std::max(workers, 1))));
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
