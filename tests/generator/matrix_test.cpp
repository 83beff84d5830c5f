// The generated file byte for byte: the writer on hand-made matrices, and
// the whole pipeline (draws, mirror, writer) against the plain reference fed
// from the host's drand48 with the same seed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <algorithm>
#include <string>

#include "matrix_writer.h"
#include "random_matrix.h"
#include "reference_matrix.h"

namespace {

// An unnamed scratch file: a descriptor to write to and its content to read back.
class ScratchFile {
 public:
  ScratchFile() : file_(std::tmpfile(), &std::fclose) {}
  int Descriptor() const { return fileno(file_.get()); }
  // A descriptor of its own, for calls that close what they are given.
  int Duplicate() const { return ::dup(Descriptor()); }

  std::string Content() const {
    std::string content;
    char chunk[1 << 16];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(Descriptor(), chunk, sizeof chunk, at);
      if (got <= 0) return content;
      content.append(chunk, static_cast<std::size_t>(got));
      at += got;
    }
  }

 private:
  std::unique_ptr<FILE, int (*)(FILE*)> file_;
};

std::string WrittenText(const BitMatrix& matrix) {
  ScratchFile file;
  EXPECT_TRUE(WriteMatrixFile(file.Descriptor(), matrix));
  return file.Content();
}

std::string GeneratedText(int points, float p, long seed) {
  ScratchFile file;
  EXPECT_EQ(WriteRandomMatrix(file.Duplicate(), static_cast<std::int16_t>(points), p, seed),
            MatrixOutcome::written);
  return file.Content();
}

TEST(MatrixWriter, WritesCountsThenOneLinePerRow) {
  BitMatrix matrix(3);
  for (const auto& [i, j] : {std::pair{0, 1}, {1, 0}, {1, 2}, {2, 1}}) matrix.Set(i, j);
  EXPECT_EQ(WrittenText(matrix), "3\n3\n0 1 0\n1 0 1\n0 1 0\n");
}

TEST(MatrixWriter, LineLayoutAcrossWordsAndBlocks) {
  // 1000 points: rows of 16 words, the last one partial, and a file of about
  // 2 MB, so the text goes out in several blocks. Entry (i, j) is set when
  // (i + 2j) % 7 == 0, which no word pattern repeats.
  constexpr int kPoints = 1000;
  BitMatrix matrix(kPoints);
  std::string expected = "1000\n1000\n";
  for (int i = 0; i < kPoints; ++i) {
    for (int j = 0; j < kPoints; ++j) {
      const bool set = (i + 2 * j) % 7 == 0;
      if (set) matrix.Set(i, j);
      expected += j == 0 ? "" : " ";
      expected += set ? '1' : '0';
    }
    expected += '\n';
  }
  const std::string text = WrittenText(matrix);
  EXPECT_EQ(text.size(), 2 * (4 + 1) + 2u * kPoints * kPoints);
  EXPECT_TRUE(text == expected) << "the text differs from the per-value layout";
}

TEST(MatrixWriter, ReportsAFailedWrite) {
  BitMatrix matrix(5);
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(WriteMatrixFile(fd, matrix));
  ::close(fd);
}

TEST(RandomMatrix, FixedTextsAtTheEnds) {
  EXPECT_EQ(GeneratedText(1, 0.5f, 3), "1\n1\n0\n");
  EXPECT_EQ(GeneratedText(4, 0.0f, 3), "4\n4\n0 0 0 0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n");
  EXPECT_EQ(GeneratedText(4, 1.0f, 3), "4\n4\n0 1 1 1\n1 0 1 1\n1 1 0 1\n1 1 1 0\n");
}

struct ReferenceCase {
  const char* name;
  int points;
  float p;
  long seed;
};

void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.name; }

class MatchesReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(MatchesReference, ByteForByte) {
  const ReferenceCase& c = GetParam();
  const std::string generated = GeneratedText(c.points, c.p, c.seed);
  const std::string reference = ReferenceMatrixText(c.points, c.p, c.seed);
  ASSERT_EQ(generated.size(), reference.size());
  EXPECT_TRUE(generated == reference) << "first difference at byte "
                                      << std::mismatch(generated.begin(), generated.end(), reference.begin()).first -
                                             generated.begin();
}

// Point counts around word and block edges (rows start mid-word, the mirror
// meets partial blocks), probabilities from the ends inwards, and seeds that
// include the ones the host truncates.
INSTANTIATE_TEST_SUITE_P(
    Generator, MatchesReference,
    testing::Values(ReferenceCase{"one_point", 1, 0.5f, 11},
                    ReferenceCase{"two_points_seed_1", 2, 0.5f, 1},
                    ReferenceCase{"two_points_seed_2", 2, 0.5f, 2},
                    ReferenceCase{"two_points_seed_3", 2, 0.5f, 3},
                    ReferenceCase{"three_points", 3, 0.5f, 1700000000},
                    ReferenceCase{"word_minus_one", 63, 0.3f, 5},
                    ReferenceCase{"one_word", 64, 0.7f, 6},
                    ReferenceCase{"word_plus_one", 65, 0.5f, 7},
                    ReferenceCase{"two_words_minus_one", 127, 0.5f, 8},
                    ReferenceCase{"two_words", 128, 0.1f, 9},
                    ReferenceCase{"two_words_plus_one", 129, 0.9f, 10},
                    ReferenceCase{"negative_seed", 200, 0.5f, -987654321},
                    ReferenceCase{"seed_beyond_32_bits", 150, 0.5f, 0x1234567890L},
                    ReferenceCase{"sparse", 300, 0.001f, 12},
                    ReferenceCase{"just_below_one", 100, 0x1.fffffep-1f, 13},
                    ReferenceCase{"zero", 70, 0.0f, 14},
                    ReferenceCase{"one", 130, 1.0f, 15},
                    ReferenceCase{"several_blocks", 1000, 0.5f, 16}),
    [](const testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

}  // namespace
