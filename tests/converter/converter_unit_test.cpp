// tomatrix's modules driven directly: the matrix writer against a plain per-value text, the
// matrix file reader against the reference parser of the analyser's tests, and the edge list
// numbering on many sparse ids.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "edge_list_reader.h"
#include "matrix_file_reader.h"
#include "matrix_writer.h"
#include "oracle.h"
#include "scratch.h"

namespace converter_test {
namespace {

using tomatrix::Adjacency;
using tomatrix::Graph;
using tomatrix::Input;
using tomatrix::ReadResult;

// Writes `matrix` through the writer into a file and reads the text back.
std::string WrittenText(const Adjacency& matrix) {
  Scratch scratch;
  const fs::path path = scratch / "matrix.txt";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
  // that returns a string.
  EXPECT_GE(fd, 0);
  EXPECT_EQ(tomatrix::WriteMatrixFile(fd, matrix), 0);
  ::close(fd);
  return ReadFile(path);
}

// Reads `text` as a file with `reader`.
template <typename Reader>
ReadResult ReadText(const std::string& text, Reader reader) {
  Scratch scratch;
  WriteFile(scratch / "input", text);
  std::optional<Input> input = Input::Open((scratch / "input").string(), true);
  EXPECT_TRUE(input.has_value());
  return reader(*input);
}

TEST(MatrixWriter, LineLayoutAcrossWordsAndBlocks) {
  // 1000 points: rows of 16 words, the last one partial, and 2 MB of text, so several blocks.
  // Entry (i, j) is set when (i + j) % 7 == 0 or i and j are 1 apart, a pattern no word
  // repeats, with empty words between.
  constexpr int kPoints = 1000;
  Adjacency matrix(kPoints);
  std::string expected = "1000\n1000\n";
  for (int i = 0; i < kPoints; ++i) {
    for (int j = 0; j < kPoints; ++j) {
      // The rule is symmetric in i and j, and the second test on i + j switches the sevens off in
      // every other band of 300: entry (0, 7) is 1, but (0, 350) is 0 because 350 / 300 is odd.
      // Those bands give the empty words.
      const bool set = i != j && (((i + j) % 7 == 0 && ((i + j) / 300) % 2 == 0) || i - j == 1 || j - i == 1);
      if (set) matrix.Connect(i, j);
      expected += j == 0 ? "" : " ";
      expected += set ? '1' : '0';
    }
    expected += '\n';
  }
  const std::string text = WrittenText(matrix);
  // Two header lines of 5 bytes make 10; each row is 1000 digits, 999 blanks and a line feed, 2000
  // bytes, so 2000010 in all.
  EXPECT_EQ(text.size(), 2 * (4 + 1) + 2u * kPoints * kPoints);
  // Compared as a bool, so that a failure prints this one message and not two strings of 2 MB.
  EXPECT_TRUE(text == expected) << "the text differs from the per-value layout";
}

TEST(MatrixWriter, SinglePoint) { EXPECT_EQ(WrittenText(Adjacency(1)), "1\n1\n0\n"); }

// The reader's verdict and graph against the reference parser's.
void ExpectSameAsReference(const std::string& text, const std::string& label) {
  const std::optional<oracle::Adjacency> reference = oracle::ReferenceParse(text);
  const ReadResult read = ReadText(text, tomatrix::ReadMatrixFile);
  const Graph* graph = std::get_if<Graph>(&read);
  // The verdicts must agree before either graph is used, because `reference` is dereferenced below
  // on the strength of `graph` alone. The conditional in the message keeps std::get from asking
  // for a Problem when the result holds a Graph, which would throw.
  ASSERT_EQ(graph != nullptr, reference.has_value())
      << label << (graph ? ": accepted, the reference refuses it" : ": refused (" + std::get<tomatrix::Problem>(read).what + ")");
  if (graph) {
    // The two matrix types differ, so they are compared as text; this check therefore leans on the
    // writer tested above.
    EXPECT_EQ(WrittenText(graph->matrix), oracle::FormatMatrix(*reference)) << label;
  }
}

TEST(MatrixFileReader, AgreesWithTheReferenceOnTheFuzzInputs) {
  int inputs = 0;
  for (const char* directory : {"seeds", "corpus"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(FUZZ_INPUTS) / directory)) {
      ExpectSameAsReference(ReadFile(entry.path()), entry.path().filename().string());
      ++inputs;
    }
  }
  // Without this the test would pass on directories that hold no inputs.
  EXPECT_GT(inputs, 100);
}

// Random graphs written in the layouts the grammar allows, whole and with one defect.
TEST(MatrixFileReader, AgreesWithTheReferenceOnRandomLayouts) {
  // The fixed seed builds the same texts on every run, so the round number in a failure is enough
  // to find its case again.
  std::mt19937_64 random(12);
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  for (int round = 0; round < 300; ++round) {
    // Sizes run from 1 to 70 and then from 100 to 139, passing the multiples of 64 at 64 and 128.
    const int points = round < 200 ? 1 + round % 70 : 100 + round % 40;
    oracle::Adjacency graph = oracle::RandomGraph(points, (round % 5) / 4.0, static_cast<std::uint64_t>(round));
    const int defect = static_cast<int>(random() % 6);  // 0: a diagonal 1, 1: one asymmetric pair, else none
    if (defect == 0) graph[random() % points][random() % points] = true;
    if (defect == 1 && points > 1) {
      const std::size_t i = random() % points;
      // The offset from i is 1 to points - 1, so j never equals i: with 5 points, i = 3 and a
      // remainder of 2, j is 6 % 5 = 1. The check for more than one point also keeps this modulus
      // from being 0.
      const std::size_t j = (i + 1 + random() % (points - 1)) % points;
      graph[i][j] = !graph[i][j];
    }
    const bool plain = chance(50);
    std::string text = std::to_string(points) + (chance(20) ? " " : "\n") + std::to_string(points) + "\n";
    for (int i = 0; i < points; ++i) {
      for (int j = 0; j < points; ++j) {
        // The condition groups as (plain || chance(80)), so a plain text has single blanks
        // throughout and draws no random numbers here.
        if (j > 0) text += plain || chance(80) ? " " : chance(50) ? "\t" : "  ";
        const bool set = graph[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        if (plain || chance(85)) {
          text += set ? "1" : "0";
        } else {
          text += set ? (chance(50) ? "- 7" : "+2") : (chance(50) ? "-0" : "000");
        }
      }
      text += plain || chance(80) ? "\n" : chance(50) ? "\r\n" : " ";
    }
    if (chance(30)) text += chance(50) ? "trailing text" : "0x1 .5";
    // The cut can fall in the matrix or only in trailing text, so no verdict is assumed here; the
    // reference parser decides it.
    if (chance(10)) text.resize(text.size() * 9 / 10);
    ExpectSameAsReference(text, "round " + std::to_string(round));
  }
}

TEST(EdgeListReader, ManySparseIdsAreNumberedInIncreasingOrder) {
  std::mt19937_64 random(7);
  std::vector<std::int64_t> ids;
  // Shifts of 0 to 59 bits spread the ids from the whole 64-bit range down to -16 to 15, which
  // brings in negative ids and repeated ones.
  for (int k = 0; k < 3000; ++k) ids.push_back(static_cast<std::int64_t>(random()) >> (random() % 60));
  std::string text;
  std::vector<std::pair<std::int64_t, std::int64_t>> edges;
  for (int k = 0; k < 6000; ++k) {
    const std::int64_t a = ids[random() % ids.size()];
    const std::int64_t b = ids[random() % ids.size()];
    edges.emplace_back(a, b);
    text += std::to_string(a) + "\t" + std::to_string(b) + "\n";
  }
  // An id that no edge happened to draw is not in the text, so the expected points come from the
  // edges and not from `ids`.
  std::vector<std::int64_t> used;
  for (const auto& [a, b] : edges) used.insert(used.end(), {a, b});
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());

  const ReadResult read = ReadText(text, tomatrix::ReadEdgeList);
  const Graph* graph = std::get_if<Graph>(&read);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(graph->matrix.Points(), static_cast<int>(used.size()));
  for (std::size_t k = 0; k < used.size(); ++k) EXPECT_EQ(graph->names[k], std::to_string(used[k]));
  // The index in the sorted ids is the expected point number; the search is exact because every id
  // asked for is in `used`.
  const auto point = [&](std::int64_t id) {
    return static_cast<int>(std::lower_bound(used.begin(), used.end(), id) - used.begin());
  };
  std::size_t connections = 0;
  for (const auto& [a, b] : edges) {
    if (a != b) {
      EXPECT_TRUE(graph->matrix.Connected(point(a), point(b))) << a << " " << b;
    }
  }
  for (int i = 0; i < graph->matrix.Points(); ++i) {
    for (int j = 0; j < graph->matrix.Points(); ++j) connections += graph->matrix.Connected(i, j);
  }
  std::vector<std::pair<int, int>> distinct;
  for (const auto& [a, b] : edges) {
    // Ordering the two ends makes a-b and b-a the same pair, so repeats in either direction merge.
    if (a != b) distinct.emplace_back(std::min(point(a), point(b)), std::max(point(a), point(b)));
  }
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // Each connection is counted at (i, j) and at (j, i), hence twice. With every edge already found
  // above, an equal total leaves no room for an extra connection or a 1 on the diagonal.
  EXPECT_EQ(connections, 2 * distinct.size()) << "connections that no edge made";
}

}  // namespace
}  // namespace converter_test
