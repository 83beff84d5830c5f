#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graph.h"
#include "matrix_reader.h"
#include "search_util.h"

namespace cliques {
namespace {

using testing_support::Matrix;

// Reads `text`; returns the point count and, on success, the matrix as 0/1 values.
std::int16_t Read(const std::string& text, Matrix* matrix = nullptr) {
  std::istringstream input(text);
  Graph graph;
  const std::int16_t points = ReadMatrix(graph, input);
  if (points > 0 && matrix != nullptr) {
    matrix->assign(static_cast<std::size_t>(points), std::vector<int>(static_cast<std::size_t>(points)));
    for (int r = 0; r < points; ++r) {
      int degree = 0;
      for (int k = 0; k < points; ++k) {
        (*matrix)[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = TestBit(graph.Row(r), static_cast<std::size_t>(k));
        degree += TestBit(graph.Row(r), static_cast<std::size_t>(k));
      }
      EXPECT_EQ(graph.degrees[static_cast<std::size_t>(r)], degree);
    }
    EXPECT_EQ(ReferenceMatrix.words, graph.connections.data());
    EXPECT_EQ(ReferenceMatrix.rows, points);
  }
  return points;
}

struct GrammarCase {
  const char* name;
  std::string text;
  int points;  // 0: rejected
  Matrix matrix;
  friend void PrintTo(const GrammarCase& c, std::ostream* os) { *os << c.name; }
};

const Matrix kTriangle{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
const Matrix kPair{{0, 1}, {1, 0}};
const Matrix kApart{{0, 0}, {0, 0}};

class Grammar : public testing::TestWithParam<GrammarCase> {};

TEST_P(Grammar, AcceptsOrRejects) {
  const GrammarCase& c = GetParam();
  Matrix matrix;
  EXPECT_EQ(Read(c.text, &matrix), c.points);
  if (c.points > 0) {
    EXPECT_EQ(matrix, c.matrix);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, Grammar,
    testing::Values(
        GrammarCase{"TriangleOnOneLine", "3 3 0 1 1 1 0 1 1 1 0", 3, kTriangle},
        GrammarCase{"ConventionalLayout", "3\n3\n0 1 1\n1 0 1\n1 1 0\n", 3, kTriangle},
        GrammarCase{"CrLfAndTabs", "3\r\n3\r\n0\t1 1\r\n1 0\v1\f\r\n1 1 0", 3, kTriangle},
        GrammarCase{"EveryTokenOnItsLine", "2\n2\n0\n1\n1\n0\n", 2, kPair},
        GrammarCase{"SinglePointNoLoop", "1 1 0", 1, {{0}}},
        GrammarCase{"SinglePointLoop", "1 1 1", 0, {}},
        GrammarCase{"CountsDiffer", "3 4 0 1 1 1 0 1 1 1 0", 0, {}},
        GrammarCase{"CountsZero", "0 0", 0, {}},
        GrammarCase{"CountsNegativeAndEqual", "-2 -2", 0, {}},
        GrammarCase{"CountAbove16Bits", "32768 32768", 0, {}},
        GrammarCase{"CountLargest32Bit", "2147483647 2147483647", 0, {}},
        GrammarCase{"FirstCountWrapsTo16Bits", "65538 2 0 1 1 0", 2, kPair},
        GrammarCase{"SecondCountWrapsTo32Bits", "2 4294967298 0 1 1 0", 2, kPair},
        GrammarCase{"OtherNonZeroElements", "2 2 0 5 -1 0", 2, kPair},
        GrammarCase{"PlusZeroMinusZeroLeadingZeros", "2 2 +0 -0 000 0", 2, kApart},
        GrammarCase{"DigitsWrapTo64BitZero", "2 2 0 18446744073709551616 18446744073709551616 0", 2, kApart},
        GrammarCase{"DigitsWrapNonZero", "2 2 0 18446744073709551617 1 0", 2, kPair},
        GrammarCase{"SignApartFromDigits", "2 2 0 - 1 + \n 7 0", 2, kPair},
        GrammarCase{"MinusGluedToPreviousToken", "2 2 0 1-1 0", 2, kPair},
        GrammarCase{"SignedCounts", "+2 + 2 0 1 1 0", 2, kPair},
        GrammarCase{"DoubleSign", "2 2 0 --1 1 0", 0, {}},
        GrammarCase{"SignAtEnd", "2 2 0 1 1 -", 0, {}},
        GrammarCase{"OneElementShort", "2 2 0 1 1", 0, {}},
        GrammarCase{"Asymmetric", "3 3 0 1 1 1 0 1 1 0 0", 0, {}},
        GrammarCase{"ShortAndAsymmetric", "3 3 0 1 1 0 0", 0, {}},
        GrammarCase{"TrailingTextIgnored", "2 2 0 1 1 0 garbage 1 2 3", 2, kPair},
        GrammarCase{"TrailingDigitsIgnoredAfterSeparator", "2\n2\n0 1\n1 0\n9 9 9\n", 2, kPair},
        GrammarCase{"DecimalPointAsLastElement", "2 2 0 1 1 0.5", 2, kPair},
        GrammarCase{"DecimalPointEarlier", "2 2 0.5 1 1 0", 0, {}},
        GrammarCase{"HexAsLastElement", "2 2 0 1 1 0x1", 2, kPair},
        GrammarCase{"HexEarlier", "2 2 0 0x1 1 0", 0, {}},
        GrammarCase{"LetterInsteadOfCount", "x 2", 0, {}},
        GrammarCase{"Empty", "", 0, {}},
        GrammarCase{"OnlySpace", " \n\t", 0, {}},
        GrammarCase{"NulByte", std::string("2 2 0 1\0 1 0", 12), 0, {}},
        GrammarCase{"LastDigitRunsOn", "2\n2\n0 1\n1 00\n", 2, kPair},
        GrammarCase{"LastDigitRunsOnToNonZero", "2\n2\n0 1\n1 01\n", 0, {}}),
    [](const testing::TestParamInfo<GrammarCase>& info) { return std::string(info.param.name); });

using testing_support::Conventional;

Matrix RandomSymmetric(int n, std::mt19937_64& random) {
  Matrix m(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(n)));
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const int bit = static_cast<int>(random() & 1u);
      m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = bit;
      m[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = bit;
    }
  }
  return m;
}

// The eight-byte row decoder and the general token path must agree, at every row length
// around the word and group boundaries, and a single flipped pair anywhere must be caught.
TEST(Reader, PlainRowsMatchAtEveryLength) {
  std::mt19937_64 random(7);
  for (int n = 1; n <= 200; n += (n < 70 ? 1 : 13)) {
    const Matrix m = RandomSymmetric(n, random);
    Matrix got;
    ASSERT_EQ(Read(Conventional(m), &got), n) << n;
    EXPECT_EQ(got, m) << n;
    std::string irregular = Conventional(m);
    for (char& c : irregular) {
      if (c == ' ' && (random() % 5) == 0) c = '\t';
    }
    ASSERT_EQ(Read(irregular, &got), n) << n;
    EXPECT_EQ(got, m) << n;
    if (n > 1) {
      Matrix broken = m;
      const auto i = static_cast<std::size_t>(random() % static_cast<unsigned>(n));
      auto j = static_cast<std::size_t>(random() % static_cast<unsigned>(n - 1));
      if (j >= i) ++j;
      broken[i][j] ^= 1;
      EXPECT_EQ(Read(Conventional(broken)), 0) << n << ": pair " << i << ", " << j;
    }
  }
}

// A row in the plain layout whose last digit is followed by more digits is one longer token.
TEST(Reader, PlainRowEndsOnlyAtNonDigit) {
  EXPECT_EQ(Read("3\n3\n0 1 0\n1 0 1\n0 1 0"), 3);         // ends at the end of the input
  EXPECT_EQ(Read("3\n3\n0 1 0\n1 0 1\n0 1 00\n"), 3);       // "00" is still 0
  EXPECT_EQ(Read("3\n3\n0 1 0\n1 0 10\n0 1 0\n"), 3);       // "10" is a connection, like 1
  EXPECT_EQ(Read("3\n3\n0 1 0\n1 0 1\n0 1 01\n"), 0);       // "01" is a connection on the diagonal
}

TEST(Reader, LargeMatrixAcrossChunks) {
  // 1500 points: 4.5 MB of text, more than one read chunk, so rows straddle refills.
  std::mt19937_64 random(11);
  const Matrix m = RandomSymmetric(1500, random);
  Matrix got;
  ASSERT_EQ(Read(Conventional(m), &got), 1500);
  EXPECT_EQ(got, m);
}

}  // namespace
}  // namespace cliques
