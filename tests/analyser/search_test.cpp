/*
 * Checks the search's clique lines, and their order, on small graphs whose answers are written
 * out, and on one large graph that nests deeply. Each graph goes through the `Search` helper,
 * which writes it as text, reads it back, runs the search and splits the captured report into
 * lines. The helper resets the global count and current clique before each run, so the cases do
 * not depend on each other.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "search_util.h"

namespace cliques {
namespace {

using testing_support::FromEdges;
using testing_support::Matrix;
using testing_support::Search;

struct OrderCase {
  const char* name;
  Matrix graph;
  std::vector<std::string> lines;
  // gtest finds this by argument-dependent lookup, so a failing case prints its name.
  friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

class Order : public testing::TestWithParam<OrderCase> {};

// Worked by hand from the pivot rule: the lines must come in exactly this order.
TEST_P(Order, LinesInSearchOrder) {
  const auto result = Search(GetParam().graph);
  EXPECT_EQ(result.lines, GetParam().lines);
  EXPECT_EQ(result.count, GetParam().lines.size());
  // The helper clears this only before the run, so points left here come from the search itself.
  EXPECT_TRUE(CurrentClique.empty());
}

// The diagonal is cleared because the reader rejects a point joined to itself, and the helper then
// aborts.
Matrix Complete(int n) {
  Matrix m(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(n), 1));
  for (int i = 0; i < n; ++i) m[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 0;
  return m;
}

// Edges are 1-based, and a point without connections gives no line: "PairAndIsolated" expects
// nothing for 3 and 4.
INSTANTIATE_TEST_SUITE_P(
    Search, Order,
    testing::Values(
        OrderCase{"WorkedExample", FromEdges(6, {{1, 6}, {2, 3}, {3, 5}, {3, 6}, {4, 5}, {5, 6}}),
                  {"{2, 3}", "{3, 5, 6}", "{4, 5}", "{1, 6}"}},
        OrderCase{"NoConnections", FromEdges(4, {}), {}},
        OrderCase{"SinglePoint", FromEdges(1, {}), {}},
        OrderCase{"CompleteFive", Complete(5), {"{1, 2, 3, 4, 5}"}},
        OrderCase{"PairAndIsolated", FromEdges(4, {{1, 2}}), {"{1, 2}"}},
        OrderCase{"Path", FromEdges(3, {{1, 2}, {2, 3}}), {"{1, 2}", "{2, 3}"}},
        OrderCase{"TriangleWithTail", FromEdges(5, {{1, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 5}}),
                  {"{3, 4}", "{1, 2, 3}", "{4, 5}"}},
        OrderCase{"FourCycle", FromEdges(4, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}),
                  {"{1, 2}", "{1, 4}", "{2, 3}", "{3, 4}"}},
        OrderCase{"TwoTrianglesAndOne", FromEdges(6, {{1, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 4}, {4, 5}, {5, 6}, {4, 6}}),
                  {"{2, 3, 4}", "{4, 5, 6}", "{1, 2, 3}"}},
        OrderCase{"TwoDigitPoints", FromEdges(11, {{9, 10}, {10, 11}, {9, 11}}), {"{9, 10, 11}"}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The complete graph minus one edge nests one level per point: the levels must not recurse
// on the machine stack, and both cliques of N - 1 points come out.
TEST(Search, CompleteMinusOneEdgeNestsDeep) {
  const int n = 3000;
  Matrix m = Complete(n);
  m[0][n - 1] = m[n - 1][0] = 0;
  const auto result = Search(m);
  // Must stop the test on failure, as both lines are indexed below.
  ASSERT_EQ(result.lines.size(), 2u);
  std::vector<int> first;
  std::vector<int> second;
  // Points 1 and n are not joined, so each clique leaves out one of them: {1..2999} comes first,
  // then {2..3000}.
  for (int i = 1; i <= n; ++i) {
    if (i != n) first.push_back(i);
    if (i != 1) second.push_back(i);
  }
  EXPECT_EQ(result.lines[0], testing_support::Line(first));
  EXPECT_EQ(result.lines[1], testing_support::Line(second));
}

}  // namespace
}  // namespace cliques
