#include "ordered_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "clique_estimate.h"
#include "oracle.h"

namespace cliques {
namespace {

// A complete multipartite graph of `parts` parts of three points: 3^parts maximal cliques.
std::vector<CompactSet<1>> Multipartite(int parts) {
  std::vector<CompactSet<1>> rows(static_cast<std::size_t>(3 * parts), CompactSet<1>{});
  for (int a = 0; a < 3 * parts; ++a) {
    for (int b = 0; b < 3 * parts; ++b) {
      if (a / 3 != b / 3) Add(rows[static_cast<std::size_t>(a)], b);
    }
  }
  return rows;
}

// A level let go keeps none of its cliques, so that the walk that runs it instead writes each
// of them once; one wanted elsewhere only now and then is kept whole.
TEST(OrderedHold, LetsALevelGoOnlyWhileWorkIsWantedLookAfterLook) {
  const std::vector<CompactSet<1>> rows = Multipartite(8);
  CompactSet<1> all{};
  for (int point = 0; point < 24; ++point) Add(all, point);
  struct Case {
    const char* name;
    std::function<bool(int)> wanted;  // at the look of that number
    bool kept;
  };
  const Case cases[] = {
      {"never wanted", [](int) { return false; }, true},
      {"always wanted", [](int) { return true; }, false},
      {"wanted at every other look", [](int look) { return look % 2 == 0; }, true},
      {"wanted from the sixth look on", [](int look) { return look >= 5; }, false},
  };
  for (const Case& c : cases) {
    ReportWriter report(-1);
    OrderedGroups<1> groups(rows.data(), report);
    OrderedHold hold;
    hold.Begin(nullptr, std::size_t{1} << 20);
    int looks = 0;
    hold.LetGoWhen([&] { return c.wanted(looks++); });
    EXPECT_EQ(groups.Collect(all, CompactSet<1>{}, hold), c.kept) << c.name;
    EXPECT_GE(looks, 2) << c.name;  // asked while the cliques were found
    std::size_t written = 0;
    groups.Write(all, [&](const CompactSet<1>&, std::uint32_t) { ++written; });
    EXPECT_EQ(written, c.kept ? 6561u : 0u) << c.name;
  }
}

// A level may take the hold's larger share only once the estimate expects its cliques to fit
// it, or it cannot hold that much at all; one it cannot judge (degrees spread far wider than
// at random) keeps to the smaller.
TEST(OrderedHold, TakesTheLargerShareOnlyForLevelsExpectedToFit) {
  const oracle::Adjacency graph = oracle::RandomGraph(40, 0.5, 7);
  std::vector<CompactSet<1>> random(40, CompactSet<1>{});
  for (int a = 0; a < 40; ++a) {
    for (int b = 0; b < 40; ++b) {
      if (graph[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]) Add(random[static_cast<std::size_t>(a)], b);
    }
  }
  const std::size_t randomCliques = oracle::BruteForceMaximalCliques(graph).size();
  std::vector<CompactSet<1>> spread = Multipartite(6);  // 729 cliques, and 6 points joined to point 0 alone
  spread.resize(24, CompactSet<1>{});
  for (int point = 18; point < 24; ++point) {
    Add(spread[0], point);
    Add(spread[static_cast<std::size_t>(point)], 0);
  }
  constexpr std::size_t kSmall = 1024;  // under either level's cliques, 8 bytes each
  constexpr std::size_t kLarge = std::size_t{1} << 20;
  struct Case {
    const char* name;
    const std::vector<CompactSet<1>>* rows;
    std::size_t larger;
    bool kept;
  };
  const Case cases[] = {
      {"random, no larger share", &random, 0, false},
      {"random, expected to fit the larger share", &random, kLarge, true},
      {"spread, not judged", &spread, 32 << 10, false},  // 3^8 cliques of 8 bytes could take more
      {"spread, cannot take the larger share", &spread, kLarge, true},
  };
  for (const Case& c : cases) {
    CompactSet<1> all{};
    for (int point = 0; point < static_cast<int>(c.rows->size()); ++point) Add(all, point);
    for (const std::size_t most : {kSmall, kLarge}) {
      ReportWriter report(-1);
      OrderedGroups<1> groups(c.rows->data(), report);
      OrderedHold hold;
      hold.Begin(nullptr, most, c.larger);
      const bool kept = most == kLarge || c.kept;  // room enough in the smaller share: kept whatever the estimate
      ASSERT_EQ(groups.Collect(all, CompactSet<1>{}, hold), kept) << c.name << ", " << most << " bytes";
      std::size_t written = 0;
      groups.Write(all, [&](const CompactSet<1>&, std::uint32_t) { ++written; });
      EXPECT_EQ(written, !kept ? 0u : c.rows == &random ? randomCliques : 735u) << c.name;
    }
  }
}

// The guess of how much a level's cliques take decides whether the ordered groups try it at
// all: far above the truth, levels that fit are walked instead; far below, levels too large are
// found in part and then found again. On random graphs it is to stay within a factor of two,
// taken over a few graphs of each kind. A level whose degrees spread far wider than at random
// is not judged by it: it is tried.
TEST(CliqueEstimate, StaysNearTheMaximalCliquesOfRandomGraphs) {
  struct Kind {
    int points;
    double density;
  };
  const auto one = [](int) { return 1.0; };  // a byte a clique: bytes count cliques
  const auto degreesOf = [](const oracle::Adjacency& graph) {
    return [&graph](auto&& take) {
      for (const auto& row : graph) take(static_cast<int>(std::count(row.begin(), row.end(), true)));
    };
  };
  for (const Kind kind : {Kind{32, 0.7}, Kind{40, 0.5}, Kind{50, 0.3}, Kind{28, 0.85}}) {
    constexpr int kGraphs = 6;
    int over = 0;   // graphs guessed over half their cliques
    int under = 0;  // and under twice as many
    for (int seed = 1; seed <= kGraphs; ++seed) {
      const oracle::Adjacency graph = oracle::RandomGraph(kind.points, kind.density, static_cast<std::uint64_t>(seed));
      const auto found = static_cast<double>(oracle::BruteForceMaximalCliques(graph).size());
      over += ExpectedAgainst(kind.points, degreesOf(graph), 0, found / 2, one) == Expected::kOver ? 1 : 0;
      under += ExpectedAgainst(kind.points, degreesOf(graph), 0, found * 2, one) == Expected::kWithin ? 1 : 0;
      // Points outside that may extend the cliques leave fewer of them maximal.
      EXPECT_EQ(ExpectedAgainst(kind.points, degreesOf(graph), 2 * kind.points, found / 2, one), Expected::kWithin)
          << kind.points << " points, seed " << seed;
    }
    EXPECT_GE(over, kGraphs - 1) << kind.points << " points at " << kind.density;
    EXPECT_GE(under, kGraphs - 1) << kind.points << " points at " << kind.density;
  }
  // Ten points joined to all and ten joined only to those: ten cliques, and degrees of 19 and
  // 10, spread far wider than at random; a random graph as dense holds hundreds.
  oracle::Adjacency hub(20, std::vector<bool>(20, false));
  for (int a = 0; a < 20; ++a) {
    for (int b = 0; b < 20; ++b) {
      if (a != b && (a < 10 || b < 10)) hub[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = true;
    }
  }
  EXPECT_EQ(ExpectedAgainst(20, degreesOf(hub), 0, 1.0, one), Expected::kUnknown);
  // Levels too small to take that much whatever their pairs are not measured.
  const auto unasked = [](auto&&) { ADD_FAILURE() << "degrees asked for"; };
  EXPECT_EQ(ExpectedAgainst(12, unasked, 0, 81.0, one), Expected::kWithin);  // 3^4 cliques at most
  const auto complete = [](auto&& take) {
    for (int point = 0; point < 30; ++point) take(29);
  };
  const auto none = [](auto&& take) {
    for (int point = 0; point < 30; ++point) take(0);
  };
  const auto bytes = [](int points) { return 2.0 * points; };
  EXPECT_EQ(ExpectedAgainst(30, complete, 0, 59, bytes), Expected::kOver);
  EXPECT_EQ(ExpectedAgainst(30, complete, 0, 60, bytes), Expected::kWithin);
  EXPECT_EQ(ExpectedAgainst(30, none, 0, 0.5, bytes), Expected::kWithin);
}

}  // namespace
}  // namespace cliques
