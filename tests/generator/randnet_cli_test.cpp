// End-to-end runs of the built randnet: exit status, exact standard error
// bytes, an empty standard output, and what became of the output file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reference_matrix.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string kRandnet = RANDNET_BINARY;
const std::string kUsage = "Usage : randnet.exe outfile points connection_probability";
const std::string kPointsMessage = "The number of points must be a valid positive integer.\n";
const std::string kProbabilityMessage =
    "The connection probability must be valid floating-point number between 0 and 1.\n";
// Stand-ins, in arguments and expected messages, for paths in a scratch
// directory: the output file, and a file in a directory that does not exist.
constexpr const char* kOut = "@out";
constexpr const char* kMissing = "@missing";

// A file that cannot be opened gives the same empty string as an empty file, so a caller that must
// tell them apart has to check existence itself. Binary mode and stream buffer iterators keep
// every byte, line ends and blanks included.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns one fresh directory, removed with its contents at the end of the scope. Pass it by
// reference: a copy would hold the same path, and the first one destroyed would delete the
// directory under the other.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "randnet-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer, and path_ can be set only after it succeeds. On failure the constructor throws, the
    // destructor does not run, and nothing is removed.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }
  bool IsEmpty() const { return fs::is_empty(path_); }

 private:
  fs::path path_;
};

fs::path OutPath(const ScratchDir& dir) { return dir.Path() / "graph.txt"; }

std::string Expand(std::string text, const ScratchDir& dir) {
  const fs::path missing = dir.Path() / "missing" / "graph.txt";
  for (const auto& [standIn, path] : {std::pair{kOut, OutPath(dir)}, {kMissing, missing}}) {
    for (std::size_t at; (at = text.find(standIn)) != std::string::npos;) {
      text.replace(at, std::string_view(standIn).size(), path.string());
    }
  }
  return text;
}

// A run of randnet with the stand-ins expanded; also notes the clock around
// it, since the program seeds with the time in seconds.
struct TimedRun {
  RunResult result;
  long earliestSeed;
  long latestSeed;
};

// The two clock readings must stay directly around RunProgram: the seed then lies in the closed
// range from the first to the second, whichever moment the program read the time. Arguments are
// taken by value because they are expanded in place.
TimedRun RunRandnet(std::vector<std::string> arguments, const ScratchDir& dir, const RunOptions& options = {}) {
  for (std::string& argument : arguments) argument = Expand(argument, dir);
  const long before = static_cast<long>(std::time(nullptr));
  RunResult result = RunProgram(kRandnet, arguments, options);
  const long after = static_cast<long>(std::time(nullptr));
  return {std::move(result), before, after};
}

// True when `text` is the file that a run seeded in [earliest, latest] writes.
bool IsMatrixOfThatRun(const std::string& text, int points, float p, const TimedRun& run) {
  // A run that starts at second 100 and ends at second 101 is tried with seeds 100 and 101. With p
  // at 0 or 1, or with a single point, every seed gives the same text, so those cases check the
  // layout and not the seed.
  for (long seed = run.earliestSeed; seed <= run.latestSeed; ++seed) {
    if (text == ReferenceMatrixText(points, p, seed)) return true;
  }
  return false;
}

// What the scratch directory must hold after the run: no entry at all, an output file of zero
// bytes, or the full matrix text.
enum class Left { nothing, emptyFile, matrix };

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string standardError;
  Left left;
  int points = 0;       // of the matrix left
  float p = 0.0f;       // of the matrix left
  const char* existing = nullptr;  // content of the output file before the run
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ArgumentCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class Arguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, StatusMessageAndFile) {
  const ArgumentCase& c = GetParam();
  ScratchDir dir;
  const fs::path out = OutPath(dir);
  // The temporary stream is destroyed at the end of this statement, so the old content is flushed
  // and the file closed before randnet starts.
  if (c.existing) std::ofstream(out) << c.existing;

  const TimedRun run = RunRandnet(c.arguments, dir);

  ASSERT_TRUE(run.result.exited);
  EXPECT_EQ(run.result.status, c.status);
  // The expected message goes through the same expansion as the arguments, so "Cannot open
  // @missing" is compared with the real path in it.
  EXPECT_EQ(run.result.standardError, Expand(c.standardError, dir));
  EXPECT_EQ(run.result.standardOutput, "");
  switch (c.left) {
    case Left::nothing:
      EXPECT_TRUE(dir.IsEmpty()) << "a file was created";
      break;
    case Left::emptyFile:
      // Existence is asserted first because file_size throws on a missing file, which would hide
      // the plain failure.
      ASSERT_TRUE(fs::exists(out));
      EXPECT_EQ(fs::file_size(out), 0u);
      break;
    case Left::matrix:
      EXPECT_TRUE(IsMatrixOfThatRun(ReadFile(out), c.points, c.p, run))
          << "not the file for " << c.points << " points at p " << c.p << " seeded with the run's time";
      break;
  }
}

// Several rows sit right at a limit. 65537 is 1 modulo 65536, so it would pass if narrowed to 16
// bits before the range check. Floats just above 1 are about 1.19e-7 apart: 1.00000001 is nearer
// to 1 and is accepted, while 1.0000001 is past the midpoint and rounds to the next float, which
// is rejected. -1e-46 is less than half the smallest subnormal, so it becomes negative zero, which
// is not below 0. Case names become test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Randnet, Arguments,
    testing::Values(
        // Argument count: usage text without a line end, status 255, no file.
        ArgumentCase{"no_arguments", {}, 255, kUsage, Left::nothing},
        ArgumentCase{"two_arguments", {kOut, "5"}, 255, kUsage, Left::nothing},
        ArgumentCase{"four_arguments", {kOut, "5", "0.5", "x"}, 255, kUsage, Left::nothing},
        // The output file comes before either number.
        ArgumentCase{"unopenable_path_before_bad_numbers", {kMissing, "0", "abc"}, 255, "Cannot open @missing\n",
                     Left::nothing},
        // Points: strtol in base 10, then 1 to 32767; a rejection leaves the file empty.
        ArgumentCase{"points_zero", {kOut, "0", "0.5"}, 255, kPointsMessage, Left::emptyFile},
        ArgumentCase{"points_negative", {kOut, "-3", "0.5"}, 255, kPointsMessage, Left::emptyFile},
        ArgumentCase{"points_one_past_the_top", {kOut, "32768", "0.5"}, 255, kPointsMessage, Left::emptyFile},
        ArgumentCase{"points_beyond_every_integer", {kOut, "99999999999999999999999", "0.5"}, 255, kPointsMessage,
                     Left::emptyFile},
        ArgumentCase{"points_wrap_to_small_in_16_bits", {kOut, "65537", "0.5"}, 255, kPointsMessage, Left::emptyFile},
        ArgumentCase{"points_text", {kOut, "abc", "0.5"}, 255, kPointsMessage, Left::emptyFile},
        ArgumentCase{"points_hex_is_zero", {kOut, "0x10", "0.5"}, 255, kPointsMessage, Left::emptyFile},
        ArgumentCase{"points_empty", {kOut, "", "0.5"}, 255, kPointsMessage, Left::emptyFile},
        ArgumentCase{"existing_file_truncated", {kOut, "0", "0.5"}, 255, kPointsMessage, Left::emptyFile, 0, 0.0f,
                     "old content\n"},
        ArgumentCase{"bad_points_before_bad_probability", {kOut, "0", "7"}, 255, kPointsMessage, Left::emptyFile},
        ArgumentCase{"points_one", {kOut, "1", "0.5"}, 0, "", Left::matrix, 1, 0.5f},
        ArgumentCase{"points_trailing_text", {kOut, "12abc", "0.5"}, 0, "", Left::matrix, 12, 0.5f},
        ArgumentCase{"points_leading_blanks", {kOut, " \t7", "0.5"}, 0, "", Left::matrix, 7, 0.5f},
        ArgumentCase{"points_plus_sign", {kOut, "+7", "0.5"}, 0, "", Left::matrix, 7, 0.5f},
        ArgumentCase{"points_leading_zeros", {kOut, "007", "0.5"}, 0, "", Left::matrix, 7, 0.5f},
        ArgumentCase{"existing_file_replaced", {kOut, "9", "0.5"}, 0, "", Left::matrix, 9, 0.5f, "old content\n"},
        // Probability: strtod, rounded to float, then 0 to 1 on the rounded value.
        ArgumentCase{"probability_zero", {kOut, "20", "0"}, 0, "", Left::matrix, 20, 0.0f},
        ArgumentCase{"probability_one", {kOut, "20", "1"}, 0, "", Left::matrix, 20, 1.0f},
        ArgumentCase{"probability_above_one", {kOut, "20", "1.5"}, 255, kProbabilityMessage, Left::emptyFile},
        ArgumentCase{"probability_below_zero", {kOut, "20", "-0.1"}, 255, kProbabilityMessage, Left::emptyFile},
        ArgumentCase{"probability_text_is_zero", {kOut, "20", "abc"}, 0, "", Left::matrix, 20, 0.0f},
        ArgumentCase{"probability_trailing_text", {kOut, "40", "0.5xyz"}, 0, "", Left::matrix, 40, 0.5f},
        ArgumentCase{"probability_leading_blanks", {kOut, "40", "  0.25"}, 0, "", Left::matrix, 40, 0.25f},
        ArgumentCase{"probability_exponent", {kOut, "40", "25e-2"}, 0, "", Left::matrix, 40, 0.25f},
        ArgumentCase{"probability_rounds_down_to_one", {kOut, "20", "1.00000001"}, 0, "", Left::matrix, 20, 1.0f},
        ArgumentCase{"probability_rounds_to_above_one", {kOut, "20", "1.0000001"}, 255, kProbabilityMessage,
                     Left::emptyFile},
        ArgumentCase{"probability_tiny_negative_rounds_to_zero", {kOut, "20", "-1e-46"}, 0, "", Left::matrix, 20, 0.0f},
        ArgumentCase{"probability_infinite", {kOut, "20", "inf"}, 255, kProbabilityMessage, Left::emptyFile},
        ArgumentCase{"probability_overflows", {kOut, "20", "1e999"}, 255, kProbabilityMessage, Left::emptyFile},
        // Not-a-number passes no comparison, so it is rejected by name, in every spelling.
        ArgumentCase{"probability_nan", {kOut, "20", "nan"}, 255, kProbabilityMessage, Left::emptyFile},
        ArgumentCase{"probability_nan_mixed_case", {kOut, "20", "NaN"}, 255, kProbabilityMessage, Left::emptyFile},
        ArgumentCase{"probability_nan_negative", {kOut, "20", "-nan"}, 255, kProbabilityMessage, Left::emptyFile},
        ArgumentCase{"probability_nan_plus_upper", {kOut, "20", "+NAN"}, 255, kProbabilityMessage, Left::emptyFile},
        ArgumentCase{"probability_nan_payload", {kOut, "20", "nan(1)"}, 255, kProbabilityMessage, Left::emptyFile}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

TEST(Randnet, AcceptsTheLargestPointCount) {
  // Each entry takes two bytes, a digit and a separator, so this run produces about 2 GB of text;
  // /dev/null keeps it off the disk.
  const RunResult result = RunProgram(kRandnet, {"/dev/null", "32767", "0"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standardError, "");
}

TEST(Randnet, CreatesTheFileWithMode664BeforeTheMask) {
  for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{0, 0664}, {027, 0640}}) {
    // A new directory for each mask, because the mode and mask count only when a file is created;
    // a file left from the previous round would keep its old permissions.
    ScratchDir dir;
    RunOptions options;
    options.fileCreationMask = mask;
    const TimedRun run = RunRandnet({kOut, "3", "0.5"}, dir, options);
    ASSERT_EQ(run.result.status, 0);
    struct stat info {};
    ASSERT_EQ(stat(OutPath(dir).c_str(), &info), 0);
    // The mask 07777 drops the file type bits from st_mode. With mask 027, 0664 loses group write
    // and all access for others, leaving 0640.
    EXPECT_EQ(info.st_mode & 07777, mode) << "mask " << std::oct << mask;
  }
}

TEST(Randnet, ReportsWriteErrors) {
  ScratchDir dir;
  // A small file fails at the last flush, a large one at a block write; the
  // size limit makes a regular file fail part way, after a short write.
  RunOptions limited;
  // A 1000-point file needs 2,000,010 bytes, so this limit stops it long before the end.
  limited.fileSizeLimit = 64 * 1024;
  struct Case {
    std::vector<std::string> arguments;
    RunOptions options;
    std::string standardError;
  };
  // Five points make only 54 bytes of text, while 2000 points make 8,000,010.
  for (const Case& c : {Case{{"/dev/full", "5", "0.5"}, {}, "Cannot write /dev/full\n"},
                        Case{{"/dev/full", "2000", "0.5"}, {}, "Cannot write /dev/full\n"},
                        Case{{kOut, "1000", "0.5"}, limited, "Cannot write @out\n"}}) {
    const TimedRun run = RunRandnet(c.arguments, dir, c.options);
    ASSERT_TRUE(run.result.exited) << c.arguments[0] << " " << c.arguments[1];
    EXPECT_EQ(run.result.status, 255) << c.arguments[0] << " " << c.arguments[1];
    EXPECT_EQ(run.result.standardError, Expand(c.standardError, dir));
  }
}

TEST(Randnet, ClosedStandardErrorKeepsMessagesOutOfTheFile) {
  ScratchDir dir;
  const fs::path out = OutPath(dir);
  RunOptions closed;
  // With descriptor 2 closed, the next file opened can be given that number, as POSIX hands out
  // the lowest free one. A message written to standard error would then land in the output file,
  // which the rejected run below would show as content.
  closed.standardError = StandardError::closed;

  const TimedRun rejected = RunRandnet({kOut, "0", "0.5"}, dir, closed);
  ASSERT_TRUE(rejected.result.exited);
  EXPECT_EQ(rejected.result.status, 255);
  EXPECT_EQ(ReadFile(out), "");

  const TimedRun written = RunRandnet({kOut, "30", "0.5"}, dir, closed);
  ASSERT_TRUE(written.result.exited);
  EXPECT_EQ(written.result.status, 0);
  EXPECT_TRUE(IsMatrixOfThatRun(ReadFile(out), 30, 0.5f, written));
}

TEST(Randnet, OutOfMemoryLeavesTheFileEmpty) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start under an address space limit";
#endif
  ScratchDir dir;
  RunOptions limited;
  // A row of 32767 bits fills 512 words of 8 bytes, or 4096 bytes, and there are 32767 rows. The
  // limit must stay below that total yet leave enough room for the program to start and report the
  // failure.
  limited.addressSpaceLimit = 96L << 20;  // the 32767-point matrix alone is 128 MiB
  const TimedRun run = RunRandnet({kOut, "32767", "0.5"}, dir, limited);
  ASSERT_TRUE(run.result.exited);
  // Running out of memory has its own status, 1, unlike the 255 expected for bad arguments and for
  // open or write errors.
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.standardError, "out of memory\n");
  EXPECT_EQ(ReadFile(OutPath(dir)), "");
}

}  // namespace
