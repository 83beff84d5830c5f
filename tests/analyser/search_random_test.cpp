// The fast search against the plain reference, on many seeded graphs: the same lines in the
// same order, whichever form the levels take, and the same set as a brute-force enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "oracle.h"
#include "search_util.h"

namespace cliques {
namespace {

using testing_support::Matrix;

Matrix ToMatrix(const oracle::Adjacency& graph) {
  Matrix m(graph.size(), std::vector<int>(graph.size()));
  for (std::size_t i = 0; i < graph.size(); ++i) {
    for (std::size_t j = 0; j < graph.size(); ++j) m[i][j] = graph[i][j] ? 1 : 0;
  }
  return m;
}

std::vector<std::string> Lines(const std::vector<oracle::Clique>& cliques) {
  std::vector<std::string> lines;
  for (const auto& clique : cliques) lines.push_back(testing_support::Line(clique));
  return lines;
}

// Tunings that put levels in each form: all on the graph's rows, compact from one word up;
// walked pass by pass (no ordered groups, the search as it first was), ordered groups
// everywhere they fit, or groups so small that most levels overflow them and are walked,
// their own levels offered again. Some also recount every degree a level would otherwise
// keep, and re-index rows without the processor's bit extract.
constexpr std::size_t kWalkOnly = 0;
constexpr std::size_t kTinyGroups = 64;  // bytes: a few cliques
const SearchTuning kTunings[] = {
    {.compactWords = 0, .compactLive = 0},
    {.compactWords = 1, .compactLive = 64},
    {.compactWords = 2, .compactLive = 512},
    {.compactWords = 8, .compactLive = 32},
    {.compactWords = 8, .compactLive = 512},
    {.compactWords = 0, .compactLive = 0, .savedDegrees = 0},
    {.compactWords = 8, .compactLive = 64, .savedDegrees = 0, .portableGather = true},
    {.compactWords = 0, .compactLive = 0, .orderedBytes = kWalkOnly},
    {.compactWords = 8, .compactLive = 512, .orderedBytes = kWalkOnly},
    {.compactWords = 0, .compactLive = 0, .orderedBytes = kTinyGroups},
    {.compactWords = 2, .compactLive = 64, .orderedBytes = kTinyGroups},
    {.compactWords = 8, .compactLive = 512, .orderedBytes = kTinyGroups},
};

void ExpectSameAsReference(int n, double p, std::uint64_t seed) {
  const oracle::Adjacency graph = oracle::RandomGraph(n, p, seed);
  const std::vector<std::string> expected = Lines(oracle::ReferenceSearch(graph));
  for (const SearchTuning tuning : kTunings) {
    const auto result = testing_support::Search(ToMatrix(graph), tuning);
    ASSERT_EQ(result.lines, expected) << "n " << n << " p " << p << " seed " << seed << " compact " << tuning.compactWords
                                      << " ordered bytes " << tuning.orderedBytes;
    ASSERT_EQ(result.count, expected.size());
    ASSERT_TRUE(CurrentClique.empty());
  }
}

TEST(SearchRandom, SmallGraphsInReferenceOrder) {
  std::uint64_t seed = 1;
  for (int n = 2; n <= 40; n += 3) {
    for (const double p : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      for (int repeat = 0; repeat < 4; ++repeat) ExpectSameAsReference(n, p, seed++);
    }
  }
}

// Past 64 and 128 points rows span several words and levels change form on the way down.
// 600 and 1200 points are sparse enough for levels made from neighbour lists; in G(90, 0.6)
// a pivot's group holds cliques enough to be replayed in a narrower space of its own.
TEST(SearchRandom, MultiWordGraphsInReferenceOrder) {
  std::uint64_t seed = 1000;
  for (const auto& [n, p] : std::vector<std::pair<int, double>>{
           {65, 0.5}, {100, 0.3}, {130, 0.2}, {150, 0.4}, {200, 0.1}, {300, 0.05}, {600, 0.02}, {1200, 0.03}, {90, 0.6}}) {
    ExpectSameAsReference(n, p, seed++);
  }
}

// A walk on the graph's own rows below the whole graph that wastes its steps is held as
// ordered groups after all, in a compact space made of those rows: so in G(100, 0.6) where
// levels are compact only up to 32 points in play. The walk alone, without ordered groups,
// is the reference here (it is held to the plain one above): on this graph the plain one
// takes many times as long.
TEST(SearchRandom, WalkGivenUpBelowTheWholeGraphInReferenceOrder) {
  const Matrix graph = ToMatrix(oracle::RandomGraph(100, 0.6, 1009));
  const auto expected = testing_support::Search(graph, SearchTuning{.compactWords = 0, .compactLive = 0, .orderedBytes = kWalkOnly});
  const auto held = testing_support::Search(graph, SearchTuning{.compactWords = 8, .compactLive = 32});
  EXPECT_EQ(held.lines, expected.lines);
  EXPECT_EQ(held.count, expected.count);
}

// Sparse graphs with a point joined to nearly every other, and with groups of points joined to
// each other. Below such a hub, levels on the graph's own rows take the pairs they re-index
// from each pivot's joined pairs; with groups of 20 there are too many of those to keep, and
// levels are made from the neighbour lists alone.
TEST(SearchRandom, SparseGraphsWithHubsAndGroupsInReferenceOrder) {
  std::uint64_t seed = 3000;
  for (const auto& [n, p, group] : std::vector<std::tuple<int, double, int>>{{1200, 0.004, 12}, {640, 0.004, 20}}) {
    oracle::Adjacency graph = oracle::RandomGraph(n, p, seed++);
    auto join = [&](int a, int b) {
      graph[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = true;
      graph[static_cast<std::size_t>(b)][static_cast<std::size_t>(a)] = true;
    };
    for (int other = 1; other < n; ++other) {
      if (other % 10 != 0) join(0, other);
    }
    for (int first = 1; first + group < n; first += n / 16) {
      for (int a = first; a < first + group; ++a) {
        for (int b = a + 1; b < first + group; ++b) join(a, b);
      }
    }
    // The last 12 points are joined to each other (but the first two) and to the hub alone,
    // but one of them, whose number ends in 0, not to the hub. Below the hub, that one
    // reaches every point of a level of the others, yet lies outside the hub's neighbours
    // and must not cut it.
    for (int a = n - 12; a < n; ++a) {
      for (int other = 1; other < n; ++other) {
        const bool joined = other >= n - 12 && other != a && a + other != 2 * n - 23;
        graph[static_cast<std::size_t>(a)][static_cast<std::size_t>(other)] = joined;
        graph[static_cast<std::size_t>(other)][static_cast<std::size_t>(a)] = joined;
      }
    }
    const std::vector<std::string> expected = Lines(oracle::ReferenceSearch(graph));
    for (const SearchTuning tuning : kTunings) {
      ASSERT_EQ(testing_support::Search(ToMatrix(graph), tuning).lines, expected) << "n " << n << " compact " << tuning.compactWords;
    }
  }
}

// Nearly complete graphs nest one level per point, with the pivot joined to every other
// live point; points hanging off the first pivot alone then become candidates mid-word.
TEST(SearchRandom, NearlyCompleteGraphsInReferenceOrder) {
  std::mt19937_64 random(77);
  for (const int n : {140, 200, 300}) {
    oracle::Adjacency graph(static_cast<std::size_t>(n), std::vector<bool>(static_cast<std::size_t>(n), true));
    for (int i = 0; i < n; ++i) graph[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = false;
    auto cut = [&](int a, int b) {
      graph[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = false;
      graph[static_cast<std::size_t>(b)][static_cast<std::size_t>(a)] = false;
    };
    for (const int pendant : {99, 130}) {
      for (int other = 1; other < n; ++other) {
        if (other != pendant) cut(pendant, other);
      }
    }
    for (int missing = 0; missing < 3; ++missing) {
      const int a = 1 + static_cast<int>(random() % static_cast<unsigned>(n - 1));
      const int b = 1 + static_cast<int>(random() % static_cast<unsigned>(n - 1));
      if (a != b && a != 99 && a != 130 && b != 99 && b != 130) cut(a, b);
    }
    const std::vector<std::string> expected = Lines(oracle::ReferenceSearch(graph));
    for (const SearchTuning tuning : kTunings) {
      EXPECT_EQ(testing_support::Search(ToMatrix(graph), tuning).lines, expected) << "n " << n << " compact " << tuning.compactWords;
    }
  }
}

// On several workers the report is the one-worker report, line for line, whatever the
// count. Every level found is handed out at once, so that every way of running levels runs
// split: walks, compact levels, re-indexed levels and the groups of ordered groups.
TEST(SearchRandom, SameLinesOnEveryWorkerCount) {
  std::uint64_t seed = 9000;
  // The last is sparse enough for levels made from neighbour lists.
  for (const auto& [n, p] : std::vector<std::pair<int, double>>{{30, 0.5}, {60, 0.7}, {130, 0.3}, {200, 0.08}, {600, 0.02}}) {
    const oracle::Adjacency graph = oracle::RandomGraph(n, p, seed++);
    // One worker's lines; those are checked against the plain reference above.
    const std::vector<std::string> expected = testing_support::Search(ToMatrix(graph)).lines;
    for (const int workers : {2, 3, 7, 16}) {
      for (SearchTuning tuning : {SearchTuning{}, SearchTuning{.compactWords = 1, .compactLive = 64},
                                  SearchTuning{.compactWords = 0, .compactLive = 0, .orderedBytes = kTinyGroups},
                                  SearchTuning{.compactWords = 2, .compactLive = 128, .orderedBytes = kWalkOnly},
                                  SearchTuning{.compactWords = 8, .compactLive = 512, .adaptive = false}}) {
        tuning.workers = workers;
        tuning.splitEverywhere = true;
        // Lines made ahead of the report's order fill the memory for them at once, so workers
        // also wait, or run earlier levels on top of their own.
        if (workers != 2) tuning.aheadBytes = 65536;
        const auto result = testing_support::Search(ToMatrix(graph), tuning);
        ASSERT_EQ(result.lines, expected) << "n " << n << " p " << p << " workers " << workers << " compact " << tuning.compactWords;
        ASSERT_EQ(result.count, expected.size());
      }
    }
  }
}

// A hub joined to every point of a long path, and one more point off the hub: the hub's level
// (the path) is handed out, and then, walked pass by pass, hands out level after level from
// the middle of the report, far more often than the room between two neighbouring places in
// the report allows without spreading out the places after it. The order must hold.
TEST(SearchRandom, LevelSplitOverAndOverKeepsTheOrder) {
  const int n = 301;
  oracle::Adjacency graph(n, std::vector<bool>(n, false));
  auto join = [&](int a, int b) { graph[a][b] = graph[b][a] = true; };
  for (int point = 1; point < n - 1; ++point) join(0, point);
  for (int point = 1; point + 1 < n - 1; ++point) join(point, point + 1);
  join(n - 1, 1);
  const std::vector<std::string> expected = Lines(oracle::ReferenceSearch(graph));
  for (const int workers : {2, 3, 16}) {
    for (const SearchTuning base : {SearchTuning{.compactWords = 0, .compactLive = 0, .orderedBytes = kWalkOnly}, SearchTuning{}}) {
      SearchTuning tuning = base;
      tuning.workers = workers;
      tuning.splitEverywhere = true;
      ASSERT_EQ(testing_support::Search(ToMatrix(graph), tuning).lines, expected) << "workers " << workers;
    }
  }
}

// A hub joined to three quarters of the points: the whole graph's first level is too wide to
// be re-indexed, so it runs as a level of the walk's own, and the rest of the whole graph's
// level is handed out from inside it, with the degrees the walk keeps for its return (or, with
// none kept, counted again).
TEST(SearchRandom, RestOfTheWholeGraphHandedOutFromInsideAWideLevel) {
  oracle::Adjacency graph = oracle::RandomGraph(200, 0.3, 9200);
  for (int point = 1; point <= 150; ++point) graph[0][point] = graph[point][0] = true;
  const std::vector<std::string> expected = Lines(oracle::ReferenceSearch(graph));
  for (const int workers : {2, 7, 16}) {
    for (SearchTuning tuning : {SearchTuning{}, SearchTuning{.compactWords = 0, .compactLive = 0, .orderedBytes = kWalkOnly},
                                SearchTuning{.compactWords = 0, .compactLive = 0, .savedDegrees = 0, .orderedBytes = kWalkOnly}}) {
      tuning.workers = workers;
      tuning.splitEverywhere = true;
      ASSERT_EQ(testing_support::Search(ToMatrix(graph), tuning).lines, expected)
          << "workers " << workers << " compact " << tuning.compactWords << " saved " << tuning.savedDegrees;
    }
  }
}

// With almost no room for lines ahead of the report, workers keep waiting for room, and a
// waiting worker may pass over a level it is too deep to help with; once the report reaches
// that level, a waiting worker must be told to run it, or every worker waits for ever (the
// test then runs into its time limit). The graph takes long enough on one worker for the
// search to spread over the others by itself.
TEST(SearchRandom, WorkersWaitingForRoomRunTheLevelTheReportReaches) {
  const oracle::Adjacency graph = oracle::RandomGraph(70, 0.8, 9100);
  const std::vector<std::string> expected = testing_support::Search(ToMatrix(graph)).lines;
  for (int run = 0; run < 3; ++run) {
    const auto result = testing_support::Search(ToMatrix(graph), SearchTuning{.workers = 16, .aheadBytes = 4096});
    ASSERT_EQ(result.lines, expected) << "run " << run;
  }
}

TEST(SearchRandom, SameSetAsBruteForce) {
  std::uint64_t seed = 5000;
  for (int n = 5; n <= 25; n += 5) {
    for (const double p : {0.2, 0.5, 0.8}) {
      const oracle::Adjacency graph = oracle::RandomGraph(n, p, seed++);
      std::vector<std::string> expected = Lines(oracle::BruteForceMaximalCliques(graph));
      auto lines = testing_support::Search(ToMatrix(graph)).lines;
      std::sort(lines.begin(), lines.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size()) << "duplicate line";
      EXPECT_EQ(lines, expected) << "n " << n << " p " << p;
    }
  }
}

}  // namespace
}  // namespace cliques
