#include <gtest/gtest.h>

#include <algorithm>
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

// One way of reading: streamed, or in blocks of `blockBytes` on `workers` workers.
struct Way {
  std::size_t blockBytes;  // 0: streamed
  int workers;
};
// Blocks of one byte and of a few bytes put block edges inside every token, row and count.
const std::vector<Way> kEveryWay{{0, 1}, {1, 1}, {3, 3}, {7, 2}, {64, 4}, {std::size_t{4} << 20, 3}};

// Reads `text` one way; returns the point count and, on success, the matrix as 0/1 values.
std::int16_t ReadOneWay(const std::string& text, Way way, Matrix* matrix) {
  Graph graph;
  std::int16_t points;
  if (way.blockBytes == 0) {
    std::istringstream input(text);
    points = ReadMatrix(graph, input, way.workers);
  } else {
    ReadTuning tuning;
    tuning.blockBytes = way.blockBytes;
    tuning.workers = way.workers;
    points = ReadMatrixBytes(graph, text, tuning);
  }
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

// Reads `text` every way in `ways`; every way must give the same count and matrix, which
// are returned.
std::int16_t Read(const std::string& text, Matrix* matrix = nullptr, const std::vector<Way>& ways = kEveryWay) {
  Matrix first;
  const std::int16_t points = ReadOneWay(text, ways.front(), &first);
  for (std::size_t w = 1; w < ways.size(); ++w) {
    Matrix other;
    EXPECT_EQ(ReadOneWay(text, ways[w], &other), points) << "blocks of " << ways[w].blockBytes << " on " << ways[w].workers;
    EXPECT_EQ(other, first) << "blocks of " << ways[w].blockBytes << " on " << ways[w].workers;
  }
  if (matrix != nullptr) *matrix = first;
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
        GrammarCase{"ConventionalWithCrLf", "3\r\n3\r\n0 1 1\r\n1 0 1\r\n1 1 0\r\n", 3, kTriangle},
        GrammarCase{"RowsOneBlankApart", "3 3 0 1 1 1 0 1 1 1 0 ", 3, kTriangle},
        GrammarCase{"RowsApartByVaryingSpace", "3\n3\n0 1 1\n1 0 1\n\n1 1 0\n", 3, kTriangle},
        GrammarCase{"SignBeforeARow", "3\n3\n0 1 1\n+1 0 1\n1 1 0\n", 3, kTriangle},
        GrammarCase{"ConventionalButCut", "3\n3\n0 1 1\n1 0 1\n1 1", 0, {}},
        GrammarCase{"ConventionalButAsymmetric", "3\n3\n0 1 1\n1 0 1\n1 0 0\n", 0, {}},
        GrammarCase{"ConventionalButLoop", "3\n3\n0 1 1\n1 1 1\n1 1 0\n", 0, {}},
        GrammarCase{"LetterAfterTheLastRowStart", "3\n3\n0 1 1\n1 0 1\n1 1 x\n", 0, {}},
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
  // 1500 points: 4.5 MB of text, more than one read chunk, so rows straddle refills, and
  // more than one block of rows; with tabs, blocks of bytes cut rows anywhere.
  std::mt19937_64 random(11);
  const Matrix m = RandomSymmetric(1500, random);
  const std::vector<Way> ways{{0, 1}, {std::size_t{64} << 10, 4}, {std::size_t{1} << 20, 3}};
  Matrix got;
  ASSERT_EQ(Read(Conventional(m), &got, ways), 1500);
  EXPECT_EQ(got, m);
  std::string tabs = Conventional(m);
  std::replace(tabs.begin(), tabs.end(), ' ', '\t');
  ASSERT_EQ(Read(tabs, &got, ways), 1500);
  EXPECT_EQ(got, m);
}

// The last of several rows in the conventional layout that breaks it (a tab, a missing
// element) sends the reader from rows to tokens; what it reads is the same.
TEST(Reader, RowsThatStopBeingPlainAreReadAsTokens) {
  std::mt19937_64 random(5);
  const Matrix m = RandomSymmetric(300, random);
  std::string tab = Conventional(m);
  tab[tab.size() - 3] = '\t';  // the blank before the last element
  Matrix got;
  ASSERT_EQ(Read(tab, &got), 300);
  EXPECT_EQ(got, m);
  std::string joined = Conventional(m);
  joined[joined.rfind('\n', joined.size() - 2)] = ' ';  // the last two rows on one line
  ASSERT_EQ(Read(joined, &got), 300);
  EXPECT_EQ(got, m);
  std::string cut = Conventional(m);
  cut.resize(cut.size() - 3);
  EXPECT_EQ(Read(cut), 0);
}

// Tokens far longer than a block: long runs of digits and of white space span many blocks.
TEST(Reader, TokensLongerThanBlocks) {
  const std::string zeros(5000, '0');
  const std::string blanks(5000, ' ');
  EXPECT_EQ(Read("2 2 0" + blanks + zeros + "1 1 " + zeros + " 0"), 2);
  Matrix got;
  ASSERT_EQ(Read("2 2 0 " + zeros + "18446744073709551616 1" + blanks + "0", &got), 0);  // 2^64 wraps to 0
  ASSERT_EQ(Read("2 2 " + zeros + " -" + blanks + "7 " + zeros + "1 0", &got), 2);
  EXPECT_EQ(got, kPair);
  EXPECT_EQ(Read(zeros + "2 2 0 1 1 0"), 2);
}

}  // namespace
}  // namespace cliques
