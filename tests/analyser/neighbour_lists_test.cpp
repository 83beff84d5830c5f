// The neighbour lists of a sparse graph against its rows, and the joined pairs of each point
// against every triangle found by brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "neighbour_lists.h"

namespace cliques {
namespace {

struct Rows {
  int size;
  std::size_t width;
  std::vector<Word> words;
  std::vector<std::int16_t> degrees;

  explicit Rows(int n) : size(n), width(WordsFor(static_cast<std::size_t>(n))), words(width * static_cast<std::size_t>(n)), degrees(static_cast<std::size_t>(n)) {}
  Word* Row(int point) { return words.data() + static_cast<std::size_t>(point) * width; }
  bool Joined(int a, int b) { return TestBit(Row(a), static_cast<std::size_t>(b)); }
  void Join(int a, int b) {
    if (a == b || Joined(a, b)) return;
    SetBit(Row(a), static_cast<std::size_t>(b));
    SetBit(Row(b), static_cast<std::size_t>(a));
    ++degrees[static_cast<std::size_t>(a)];
    ++degrees[static_cast<std::size_t>(b)];
  }
  std::shared_ptr<const NeighbourLists> Lists(int workers = 1) {
    return ListNeighboursIfSparse(words.data(), width, size, degrees, workers);
  }
};

// Sparse random pairs (n of them unless said), plus runs of consecutive points joined to each
// other, so that some words of a row hold many points, and one point joined to every third.
Rows SparseWithRunsAndHub(int n, std::uint64_t seed, int randomPairs = -1) {
  Rows rows(n);
  std::mt19937_64 random(seed);
  for (int pair = 0; pair < (randomPairs < 0 ? n : randomPairs); ++pair) {
    rows.Join(static_cast<int>(random() % static_cast<unsigned>(n)), static_cast<int>(random() % static_cast<unsigned>(n)));
  }
  for (int first = 5; first + 12 < n; first += 97) {
    for (int a = first; a < first + 12; ++a) {
      for (int b = a + 1; b < first + 12; ++b) rows.Join(a, b);
    }
  }
  for (int other = 3; other < n; other += 3) rows.Join(0, other);
  return rows;
}

TEST(NeighbourLists, ListsHoldEachRowAndPairsEachTriangleOnce) {
  for (const int n : {640, 1000, 2000}) {
    Rows rows = SparseWithRunsAndHub(n, static_cast<std::uint64_t>(n));
    const auto lists = rows.Lists();
    ASSERT_NE(lists, nullptr) << n;
    ASSERT_TRUE(lists->HasPairs()) << n;
    for (int a = 0; a < n; ++a) {
      std::vector<std::int16_t> expected;
      std::vector<std::array<std::int16_t, 2>> triangles;
      for (int b = 0; b < n; ++b) {
        if (!rows.Joined(a, b)) continue;
        expected.push_back(static_cast<std::int16_t>(b));
        for (int c = b + 1; c < n; ++c) {
          if (rows.Joined(a, c) && rows.Joined(b, c)) triangles.push_back({static_cast<std::int16_t>(b), static_cast<std::int16_t>(c)});
        }
      }
      const auto point = static_cast<std::size_t>(a);
      const auto listed = lists->NeighboursOf(point);
      ASSERT_EQ(std::vector<std::int16_t>(listed.begin(), listed.end()), expected) << "n " << n << " point " << a;
      const auto held = lists->PairsOf(point);
      std::vector<std::array<std::int16_t, 2>> pairs(held.begin(), held.end());
      for (auto& pair : pairs) {
        if (pair[0] > pair[1]) std::swap(pair[0], pair[1]);
      }
      std::sort(pairs.begin(), pairs.end());
      ASSERT_EQ(pairs, triangles) << "n " << n << " point " << a;
    }
  }
}

// A graph large enough for its lists to be shared out among workers: the same lists and the
// same pairs, in the same order, on any number of them.
TEST(NeighbourLists, SameOnEveryWorkerCount) {
  Rows rows = SparseWithRunsAndHub(5000, 11, 150000);
  const auto one = rows.Lists(1);
  ASSERT_NE(one, nullptr);
  ASSERT_TRUE(one->HasPairs());
  ASSERT_GE(one->neighbours.size(), std::size_t{1} << 18);  // enough to be shared out
  for (const int workers : {2, 3, 16}) {
    const auto many = rows.Lists(workers);
    ASSERT_NE(many, nullptr) << workers;
    EXPECT_EQ(many->start, one->start) << workers;
    for (std::size_t point = 0; point < 5000; ++point) {
      const auto expected = one->NeighboursOf(point);
      const auto listed = many->NeighboursOf(point);
      ASSERT_TRUE(std::equal(listed.begin(), listed.end(), expected.begin(), expected.end())) << workers << " point " << point;
    }
    EXPECT_EQ(many->pairStart, one->pairStart) << workers;
    EXPECT_EQ(many->pairs, one->pairs) << workers;
  }
}

TEST(NeighbourLists, KeptOnlyWhileTheyFit) {
  // Too many pairs to list points of: at most a point in 32, on average, for 16-bit lists to
  // take half the rows' memory.
  Rows dense(640);
  for (int a = 0; a < 640; ++a) {
    for (int b = a + 1; b < 640 && b <= a + 21; ++b) dense.Join(a, b);
  }
  EXPECT_EQ(dense.Lists(), nullptr);

  // Lists that fit, in disjoint groups of 20 points joined to each other: 11 400 triangles,
  // whose pairs would take more than the lists may.
  Rows groups(640);
  for (int a = 0; a < 640; ++a) {
    for (int b = a + 1; b < 640 && b / 20 == a / 20; ++b) groups.Join(a, b);
  }
  const auto lists = groups.Lists();
  ASSERT_NE(lists, nullptr);
  EXPECT_FALSE(lists->HasPairs());
  EXPECT_EQ(lists->NeighboursOf(639).size(), 19u);

  // No triangle at all, but ten points each between 160 points below and 160 above them:
  // finding that out would take more steps than the matrix has elements.
  Rows between(640);
  for (int middle = 300; middle < 310; ++middle) {
    for (int other = 0; other < 160; ++other) {
      between.Join(middle, other);
      between.Join(middle, 639 - other);
    }
  }
  const auto betweenLists = between.Lists();
  ASSERT_NE(betweenLists, nullptr);
  EXPECT_FALSE(betweenLists->HasPairs());

  Rows none(100);
  EXPECT_EQ(none.Lists(), nullptr);
}

}  // namespace
}  // namespace cliques
