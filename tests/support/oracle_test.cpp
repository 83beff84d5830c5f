// Checks on the oracles themselves: the analyser's tests are only as good as these.
#include "oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using oracle::Adjacency;
using oracle::BruteForceMaximalCliques;
using oracle::Clique;
using oracle::FormatMatrix;
using oracle::RandomGraph;
using oracle::ReferenceParse;
using oracle::ReferenceSearch;

using Edges = std::vector<std::pair<int, int>>;

// Edges given with 1-based point numbers, as the report writes them.
Adjacency FromEdges(int n, const Edges& edges) {
  Adjacency graph(n, std::vector<bool>(n, false));
  // Both directions are set, so {1,6} fills [0][5] and [5][0]; a repeated pair changes nothing.
  // Indexing is unchecked, so both numbers must lie in 1 to n.
  for (auto [a, b] : edges) graph[a - 1][b - 1] = graph[b - 1][a - 1] = true;
  return graph;
}

// Rows written as strings of 0 and 1, one string per row.
Adjacency FromRows(const std::vector<std::string>& rows) {
  Adjacency graph;
  for (const std::string& row : rows) {
    std::vector<bool> bits;
    // Any character but '1' means unconnected. Row lengths and symmetry are not checked, which
    // lets the rejection tests build malformed matrices here.
    for (char c : row) bits.push_back(c == '1');
    graph.push_back(std::move(bits));
  }
  return graph;
}

// Looks only above the diagonal, so a symmetric graph has each connection counted once.
int EdgeCount(const Adjacency& graph) {
  int count = 0;
  for (std::size_t i = 0; i < graph.size(); ++i) {
    for (std::size_t k = i + 1; k < graph.size(); ++k) count += graph[i][k] ? 1 : 0;
  }
  return count;
}

// ---------------------------------------------------------------------------------------
// Report order on graphs whose order was worked out by hand.

struct OrderCase {
  // Becomes the suffix of the generated test name, so it must be unique in the suite and made of
  // letters, digits or underscores.
  std::string name;
  int pointCount;
  Edges edges;
  std::vector<Clique> lines;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class ReferenceSearchOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ReferenceSearchOrder, WritesTheLinesInReportOrder) {
  const OrderCase& c = GetParam();
  // Compared without sorting: a correct clique listed too early or too late fails just as a
  // missing one does.
  EXPECT_EQ(ReferenceSearch(FromEdges(c.pointCount, c.edges)), c.lines);
}

// TriangleWithTail, traced: the degrees are 2, 2, 3, 2, 1, so 3 is the pivot and its neighbours 1,
// 2, 4 have subgraph degrees 1, 1, 0. Retiring 3 leaves 1, 2, 4 and 5 at degree 1; 1 and 2 match
// their subgraph degrees and are retired as covered, while 4 stays. In the subgraph, 4 has no
// neighbour and gives {3,4}, then 1 and 2 complete {1,2,3}. Back at the top, 4 and 5 remain and
// give {4,5}.
INSTANTIATE_TEST_SUITE_P(
    HandWorked, ReferenceSearchOrder,
    testing::Values(
        // Pivot 3 first; inside it the entry candidate {2,3} precedes the complete remainder
        // {3,5,6}; {5,6} is produced under pivot 5 and dropped (3 extends it).
        OrderCase{"SixPointsWithDroppedCandidate", 6,
                  {{1, 6}, {2, 3}, {3, 5}, {3, 6}, {4, 5}, {5, 6}},
                  {{2, 3}, {3, 5, 6}, {4, 5}, {1, 6}}},
        OrderCase{"PathPivotsOnTheMiddle", 3, {{1, 2}, {2, 3}}, {{1, 2}, {2, 3}}},
        OrderCase{"TriangleWithTail", 5, {{1, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 5}},
                  {{3, 4}, {1, 2, 3}, {4, 5}}},
        // Equal degrees everywhere: the lowest index wins the pivot.
        OrderCase{"FourCycleTieGoesToLowestIndex", 4, {{1, 2}, {2, 3}, {3, 4}, {4, 1}},
                  {{1, 2}, {1, 4}, {2, 3}, {3, 4}}},
        OrderCase{"NestedPivots", 6,
                  {{1, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 4}, {4, 5}, {5, 6}, {4, 6}},
                  {{2, 3, 4}, {4, 5, 6}, {1, 2, 3}}},
        // Under pivot 1, point 6 is covered and retired, so the next pivot is 2 (all live
        // degrees 1) rather than 4; leaving 6 live lists {3,4} before {2,5}.
        OrderCase{"CoveredNeighbourRetiredBeforeNextPivot", 6,
                  {{1, 4}, {1, 5}, {1, 6}, {2, 5}, {3, 4}, {4, 6}},
                  {{1, 5}, {1, 4, 6}, {2, 5}, {3, 4}}},
        // Under pivot 1, retiring covered point 2 must not lower 5 before 5 is compared:
        // lowered at once, 5 looks covered too and {4,5} is lost.
        OrderCase{"DegreeLoweringWaitsForTheWholePass", 5,
                  {{1, 2}, {1, 3}, {1, 5}, {2, 5}, {4, 5}},
                  {{1, 3}, {1, 2, 5}, {4, 5}}},
        OrderCase{"CompleteGraphIsOneRemainder", 5,
                  {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}},
                  {{1, 2, 3, 4, 5}}},
        OrderCase{"SingleEdge", 2, {{1, 2}}, {{1, 2}}},
        OrderCase{"IsolatedPointsNeverListed", 4, {{1, 2}}, {{1, 2}}},
        OrderCase{"NoConnections", 4, {}, {}},
        OrderCase{"OnePoint", 1, {}, {}},
        OrderCase{"NoPoints", 0, {}, {}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// The two searches against each other on random graphs. They share no code, so agreement
// over many densities is strong evidence that both are right.

TEST(ReferenceSearch, FindsEveryMaximalCliqueExactlyOnce) {
  // Dense graphs are kept smaller: Bron–Kerbosch without pivoting walks every clique of
  // them, not only the maximal ones.
  const std::pair<double, int> densities[] = {{0.05, 18}, {0.2, 18}, {0.35, 18}, {0.5, 18},
                                              {0.65, 18}, {0.8, 16}, {0.95, 13}};
  for (std::uint64_t seed = 1; seed <= 320; ++seed) {
    // Seed 17 picks p = 0.5 and n = 1 + 17 % 18 = 18. As 7 shares no factor with 18, 16 or 13,
    // pairs of density and size repeat only after 126, 112 or 91 seeds, so 320 seeds give each
    // density every size up to its limit at least twice.
    const auto [p, largest] = densities[seed % 7];
    const int n = 1 + static_cast<int>(seed % static_cast<std::uint64_t>(largest));
    const Adjacency graph = RandomGraph(n, p, seed);
    SCOPED_TRACE("n=" + std::to_string(n) + " p=" + std::to_string(p) +
                 " seed=" + std::to_string(seed));

    std::vector<Clique> lines = ReferenceSearch(graph);
    for (const Clique& line : lines) {
      // Checked first because the comparisons below treat {1,2} and {2,1} as different lines. A
      // failed ASSERT ends the test, so later seeds do not run.
      ASSERT_TRUE(std::is_sorted(line.begin(), line.end()));
    }
    // Report order does not matter here: sorting matches the brute force list, which comes sorted,
    // and puts equal lines side by side for adjacent_find.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << "duplicate line";
    EXPECT_EQ(lines, BruteForceMaximalCliques(graph));
  }
}

// Deeper recursion and longer pending lists than the small graphs above reach.
TEST(ReferenceSearch, AgreesWithBruteForceOnLargerGraphs) {
  const std::pair<int, double> shapes[] = {{30, 0.5}, {35, 0.7}, {40, 0.3}, {60, 0.25}, {60, 0.5}};
  std::uint64_t seed = 1000;
  for (auto [n, p] : shapes) {
    // The increment comes first, so the five shapes use seeds 1001 to 1005.
    const Adjacency graph = RandomGraph(n, p, ++seed);
    SCOPED_TRACE("n=" + std::to_string(n) + " p=" + std::to_string(p));
    std::vector<Clique> lines = ReferenceSearch(graph);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, BruteForceMaximalCliques(graph));
  }
}

TEST(ReferenceSearch, RejectsMalformedMatrices) {
  // The second row is one value short, so its width has to be rejected before graph[1][1] is read.
  const Adjacency notSquare = {{false, true}, {true}};
  // Square and symmetric with [1][1] set, so only the self-connection check can reject it.
  const Adjacency selfLoop = FromRows({"01", "11"});
  // Only [2][0] lacks its mirror, and the diagonal is zero, so the symmetry check must be the one
  // that throws.
  const Adjacency asymmetric = FromRows({"010", "100", "100"});
  for (const Adjacency& graph : {notSquare, selfLoop, asymmetric}) {
    EXPECT_THROW(ReferenceSearch(graph), std::invalid_argument);
    EXPECT_THROW(BruteForceMaximalCliques(graph), std::invalid_argument);
  }
}

// Bron–Kerbosch is itself checked against the definition: every subset of points, tested
// for being a clique that no outside point extends.
TEST(BruteForceMaximalCliques, MatchesSubsetEnumerationOnTinyGraphs) {
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    const int n = 1 + static_cast<int>(seed % 10);
    // Density runs from 0 to 0.9 in steps of 0.15; seed 9 gives n = 10 and p = 0.3.
    const Adjacency graph = RandomGraph(n, 0.15 * static_cast<double>(seed % 7), seed);
    SCOPED_TRACE("n=" + std::to_string(n) + " seed=" + std::to_string(seed));

    std::vector<Clique> expected;
    // Each bit stands for one point, so this visits every non-empty subset, 1023 of them for n =
    // 10. The work doubles with each added point, and n must stay below the width of unsigned for
    // the shift to be valid.
    for (unsigned mask = 1; mask < (1u << n); ++mask) {
      Clique members;
      for (int i = 0; i < n; ++i) {
        if (mask & (1u << i)) members.push_back(i);
      }
      // Single points do not count, matching BronKerbosch, which drops a chosen set of fewer than
      // two.
      bool isClique = members.size() >= 2;
      for (int a : members) {
        // The diagonal is zero, so without the a == b exception no subset would pass as a clique.
        for (int b : members) isClique = isClique && (a == b || graph[a][b]);
      }
      if (!isClique) continue;
      bool extendable = false;
      for (int outside = 0; outside < n; ++outside) {
        if (mask & (1u << outside)) continue;
        bool joinedToAll = true;
        for (int a : members) joinedToAll = joinedToAll && graph[a][outside];
        extendable = extendable || joinedToAll;
      }
      if (extendable) continue;
      // Numbers become 1-based only now, because the loops above index graph with them.
      for (int& point : members) ++point;
      expected.push_back(members);
    }
    // Masks do not count in lexicographic order: {2,3} is mask 6 and {1,4} is mask 9, yet {1,4}
    // sorts first.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(BruteForceMaximalCliques(graph), expected);
  }
}

TEST(BruteForceMaximalCliques, SortsLexicographically) {
  // Search order would be {2,3,4}, {4,5,6}, {1,2,3}.
  const Adjacency graph =
      FromEdges(6, {{1, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 4}, {4, 5}, {5, 6}, {4, 6}});
  // This is the graph of the NestedPivots case, which ReferenceSearch reports with {2,3,4} first.
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(BruteForceMaximalCliques(graph),
            (std::vector<Clique>{{1, 2, 3}, {2, 3, 4}, {4, 5, 6}}));
}

// ---------------------------------------------------------------------------------------

TEST(RandomGraph, IsDeterministicPerSeedAndWellFormed) {
  const Adjacency graph = RandomGraph(40, 0.5, 7);
  EXPECT_EQ(graph, RandomGraph(40, 0.5, 7));
  EXPECT_NE(graph, RandomGraph(40, 0.5, 8));
  ASSERT_EQ(graph.size(), 40u);
  for (std::size_t i = 0; i < graph.size(); ++i) {
    ASSERT_EQ(graph[i].size(), 40u);
    EXPECT_FALSE(graph[i][i]);
    for (std::size_t k = 0; k < graph.size(); ++k) EXPECT_EQ(graph[i][k], graph[k][i]);
  }
}

TEST(RandomGraph, DensityFollowsTheProbability) {
  // Draws lie in [0, 1), so draw < 0.0 is false for every pair and draw < 1.0 is true, giving
  // exactly 0 and 435 connections.
  EXPECT_EQ(EdgeCount(RandomGraph(30, 0.0, 1)), 0);
  EXPECT_EQ(EdgeCount(RandomGraph(30, 1.0, 1)), 30 * 29 / 2);
  // 1770 pairs at p = 0.3: mean 531, standard deviation about 19.
  const int edges = EdgeCount(RandomGraph(60, 0.3, 2));
  // The margin of 100 is about five standard deviations. With a fixed seed the count is the same
  // on every run, so the result cannot flicker.
  EXPECT_GT(edges, 531 - 100);
  EXPECT_LT(edges, 531 + 100);
  EXPECT_TRUE(RandomGraph(0, 0.5, 1).empty());
}

// ---------------------------------------------------------------------------------------
// The reader grammar. An accepted case lists the expected rows; a rejected one has none.

struct ParseCase {
  std::string name;
  std::string text;
  std::optional<std::vector<std::string>> rows;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ReferenceParseGrammar : public testing::TestWithParam<ParseCase> {};

TEST_P(ReferenceParseGrammar, AcceptsOrRejects) {
  const ParseCase& c = GetParam();
  const std::optional<Adjacency> graph = ReferenceParse(c.text);
  if (c.rows) {
    // Must stop the test on failure, since reading *graph from an empty optional is undefined.
    ASSERT_TRUE(graph.has_value());
    EXPECT_EQ(*graph, FromRows(*c.rows));
  } else {
    EXPECT_FALSE(graph.has_value());
  }
}

// These are the only two symmetric graphs on two points with a zero diagonal, so a misread element
// shows up as the other graph or as a rejection.
const std::vector<std::string> kTwoJoined = {"01", "10"};
const std::vector<std::string> kTwoApart = {"00", "00"};
const std::nullopt_t kRejected = std::nullopt;

// The count cases work out as follows: 65539 is 65536 + 3 and -65533 is -65536 + 3, so both keep 3
// in 16 bits. 65539 twice fails as 3 against 65539, and 32768 twice as -32768 against 32768, while
// 65535 with -1 compares equal as -1 and falls to the positive-count test. The NUL text passes its
// length because the string would otherwise end at the NUL and merely lack an element. The
// no-break space literal is split so that the hex escape does not swallow the following 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferenceParseGrammar,
    testing::Values(
        ParseCase{"TriangleOnOneLine", "3 3 0 1 1 1 0 1 1 1 0",
                  std::vector<std::string>{"011", "101", "110"}},
        ParseCase{"OnePoint", "1 1 0", std::vector<std::string>{"0"}},
        ParseCase{"OnePointJoinedToItself", "1 1 1", kRejected},
        ParseCase{"ConventionalLayout", "2\n2\n0 1\n1 0\n", kTwoJoined},
        ParseCase{"EveryWhiteSpaceCharacter", "2\r\n2\r\n0\t1\v\r\n1\f0\r\n", kTwoJoined},
        ParseCase{"LeadingZerosAndPlusSigns", "+002 0002 +0 1 -1 00", kTwoJoined},
        ParseCase{"NegativeZeroIsNoConnection", "1 1 -0", std::vector<std::string>{"0"}},
        ParseCase{"AnyNonZeroIsAConnection", "2 2 0 2 -1 0", kTwoJoined},
        ParseCase{"SignApartFromItsDigits", "2 2 0 - 1 -\t\n1 0", kTwoJoined},
        ParseCase{"MinusStartsANewToken", "2 2 0 1-1 0", kTwoJoined},
        ParseCase{"TwoSigns", "2 2 0 +-1 1 0", kRejected},
        ParseCase{"SignAtEndOfFile", "1 1 -", kRejected},
        ParseCase{"SignBeforeALetter", "1 1 - x", kRejected},
        // Digits wrap modulo 2^64 rather than saturating.
        ParseCase{"ElementOfTwoToThe64IsZero", "2 2 0 18446744073709551616 18446744073709551616 0",
                  kTwoApart},
        ParseCase{"ElementOfTwoToThe64PlusOneIsOne", "2 2 0 18446744073709551617 1 0", kTwoJoined},
        ParseCase{"WrappedZeroAgainstOneIsAsymmetric", "2 2 0 18446744073709551616 1 0", kRejected},
        ParseCase{"FirstCountWrapsModulo2To64", "18446744073709551618 2 0 1 1 0", kTwoJoined},
        // First count keeps 16 bits, second keeps 32.
        ParseCase{"FirstCountLow16Bits", "65539 3 0 1 0 1 0 0 0 0 0",
                  std::vector<std::string>{"010", "100", "000"}},
        ParseCase{"NegativeFirstCountLow16Bits", "-65533 3 0 0 0 0 0 0 0 0 0",
                  std::vector<std::string>{"000", "000", "000"}},
        ParseCase{"SecondCountLow32Bits", "2 4294967298 0 1 1 0", kTwoJoined},
        ParseCase{"SameCountAbove16BitsTwice", "65539 65539 0 1 0 1 0 0 0 0 0", kRejected},
        ParseCase{"Counts32768Twice", "32768 32768", kRejected},
        ParseCase{"LargestInt32Twice", "2147483647 2147483647", kRejected},
        ParseCase{"CountsDiffer", "3 4 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", kRejected},
        ParseCase{"CountsZero", "0 0", kRejected},
        ParseCase{"CountsZeroWithMatrixAfter", "0 0 0 1 1 0", kRejected},
        ParseCase{"CountsNegativeTwice", "-2 -2", kRejected},
        ParseCase{"CountsMinusOneBothWidths", "65535 -1", kRejected},
        ParseCase{"EmptyText", "", kRejected},
        ParseCase{"OnlyWhiteSpace", " \n\t", kRejected},
        ParseCase{"TextInsteadOfCount", "abc", kRejected},
        ParseCase{"SecondCountMissing", "3", kRejected},
        ParseCase{"OneElementMissing", "2 2 0 1 1", kRejected},
        ParseCase{"ShortAndAsymmetric", "3 3 0 1 0 0 0", kRejected},
        ParseCase{"OnePairAsymmetric", "3 3 0 1 0 1 0 1 0 0 0", kRejected},
        ParseCase{"TrailingGarbageIgnored", "2 2 0 1 1 0 extra 7 7 ,.", kTwoJoined},
        ParseCase{"TrailingRowIgnored", "2 2 0 1 1 0\n1 1\n", kTwoJoined},
        ParseCase{"FractionAsLastElement", "2 2 0 1 1 0.5", kTwoJoined},
        ParseCase{"FractionBeforeLastElement", "2 2 0.5 1 1 0", kRejected},
        ParseCase{"HexAsLastElement", "2 2 0 0 0 0x1", kTwoApart},
        ParseCase{"HexBeforeLastElement", "2 2 0x1 0 0 0", kRejected},
        ParseCase{"CommaSeparated", "2,2,0,1,1,0", kRejected},
        // Neither NUL nor a byte that some locales class as a space separates tokens.
        ParseCase{"NulWhereATokenIsExpected", std::string("1 1\0 0", 6), kRejected},
        ParseCase{"NoBreakSpaceIsNotWhiteSpace", "1\xa0" "1 0", kRejected}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------

TEST(FormatMatrix, WritesTheConventionalLayout) {
  // Exact text is compared because the round trip below cannot catch a layout change: the reader
  // accepts any run of white space between values.
  EXPECT_EQ(FormatMatrix(FromEdges(3, {{1, 2}, {2, 3}})), "3\n3\n0 1 0\n1 0 1\n0 1 0\n");
  EXPECT_EQ(FormatMatrix(FromEdges(1, {})), "1\n1\n0\n");
}

TEST(FormatMatrix, RoundTripsThroughTheReader) {
  // The seed doubles as the point count. It starts at 1 because the reader rejects the count of 0
  // that FormatMatrix writes for an empty graph.
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const Adjacency graph = RandomGraph(static_cast<int>(seed), 0.4, seed);
    const std::optional<Adjacency> read = ReferenceParse(FormatMatrix(graph));
    ASSERT_TRUE(read.has_value()) << "n=" << seed;
    EXPECT_EQ(*read, graph) << "n=" << seed;
  }
}

}  // namespace
