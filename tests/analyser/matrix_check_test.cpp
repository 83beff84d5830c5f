#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "graph.h"
#include "matrix_check.h"

namespace cliques {
namespace {

// A graph of `n` points, each pair joined with probability `p`, as the reader leaves it
// before its closing checks.
Graph RandomRows(int n, double p, unsigned seed) {
  Graph graph;
  graph.pointCount = static_cast<std::int16_t>(n);
  graph.rowWords = WordsFor(static_cast<std::size_t>(n));
  graph.connections.assign(graph.rowWords * static_cast<std::size_t>(n), 0);
  std::mt19937 random(seed);
  std::bernoulli_distribution joined(p);
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (!joined(random)) continue;
      SetBit(graph.connections.data() + static_cast<std::size_t>(i) * graph.rowWords, static_cast<std::size_t>(j));
      SetBit(graph.connections.data() + static_cast<std::size_t>(j) * graph.rowWords, static_cast<std::size_t>(i));
    }
  }
  return graph;
}

void Flip(Graph& graph, int row, int column) {
  Word* words = graph.connections.data() + static_cast<std::size_t>(row) * graph.rowWords;
  if (TestBit(words, static_cast<std::size_t>(column))) {
    ClearBit(words, static_cast<std::size_t>(column));
  } else {
    SetBit(words, static_cast<std::size_t>(column));
  }
}

// 1100 points: three groups of 8 × 8 tiles, the last one partial, its last tile partial. One
// wrong bit anywhere (in a tile whose mirror holds bits, or in an empty matrix, where its
// mirror tile is empty) or one loop is caught, on one worker and on several.
TEST(FinishMatrix, CatchesOneWrongBitInAnyTile) {
  const std::vector<std::pair<int, int>> places{{0, 1}, {1, 0}, {0, 1099}, {1099, 0}, {600, 70}, {513, 1000},
                                                {1000, 513}, {1098, 1099}, {63, 64}, {511, 512}};
  for (const double p : {0.0, 0.5}) {
    for (const int workers : {1, 4}) {
      Graph good = RandomRows(1100, p, 17);
      ASSERT_TRUE(FinishMatrix(good, workers)) << "p " << p << ", workers " << workers;
      ASSERT_EQ(good.degrees.size(), 1100u);
      for (int point : {0, 577, 1099}) {
        int degree = 0;
        for (int k = 0; k < 1100; ++k) degree += TestBit(good.Row(point), static_cast<std::size_t>(k));
        EXPECT_EQ(good.degrees[static_cast<std::size_t>(point)], degree);
      }
      EXPECT_EQ(ReferenceMatrix.words, good.connections.data());
      for (const auto& [row, column] : places) {
        Graph bad = RandomRows(1100, p, 17);
        Flip(bad, row, column);
        EXPECT_FALSE(FinishMatrix(bad, workers)) << "p " << p << ", workers " << workers << ": " << row << ", " << column;
        EXPECT_TRUE(bad.degrees.empty());
      }
      for (const int point : {0, 700, 1099}) {
        Graph loop = RandomRows(1100, p, 17);
        Flip(loop, point, point);
        EXPECT_FALSE(FinishMatrix(loop, workers)) << "loop at " << point;
      }
    }
  }
}

}  // namespace
}  // namespace cliques
