// Fault injection for both built programs. Each case of the table sets up files and one fault
// of the environment (a full device, a file size limit, a small full file system, a failing
// standard error, odd inputs, an address space limit), runs the program, and checks the exit
// status, the exact standard error bytes (or silence) and what became of the files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "oracle.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemorySanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemorySanitizer = true;
#else
constexpr bool kMemorySanitizer = false;
#endif
#else
constexpr bool kMemorySanitizer = false;
#endif

const std::string kInputError = "\ncliques : there was an error reading from the input file.\n";
const std::string kOutputError = "\ncliques : there was an error writing to the output file.\n";
const std::string kDataError = "\ncliques : there was an error in the input file data structure.\n";
const std::string kMemoryError = "\ncliques : memory allocation failed : not enough memory.\n";
const std::string kTriangle = "3\n3\n0 1 1\n1 0 1\n1 1 0\n";
const std::string kReportHead = "Analysis started at ";
constexpr uid_t kNobody = 65534;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every point joined to every other except its partner: 2^pairs maximal cliques of `pairs`
// points each, so a small file makes a report of many megabytes.
std::string CocktailParty(int pairs) {
  const int n = 2 * pairs;
  oracle::Adjacency graph(n, std::vector<bool>(n, true));
  for (int i = 0; i < n; ++i) {
    graph[i][i] = false;
    graph[i][i ^ 1] = false;
  }
  return oracle::FormatMatrix(graph);
}

// Writes a text into a FIFO from a thread of its own while the program reads it: `head`, then
// `row` repeated `rows` times. Gives up quietly when the reader goes away.
class FifoFeeder {
 public:
  FifoFeeder(fs::path path, std::string head, std::string row, long rows)
      : ignorePipeSignal_((::signal(SIGPIPE, SIG_IGN), true)),
        thread_([path = std::move(path), head = std::move(head), row = std::move(row), rows] {
          Feed(path, head, row, rows);
        }) {}
  ~FifoFeeder() { thread_.join(); }

 private:
  static void Feed(const fs::path& path, const std::string& head, const std::string& row, long rows) {
    // Without a reader the open fails with ENXIO; wait for one, but not forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::fcntl(fd, F_SETFL, 0);
    std::string block = head;
    for (long written = 0; written < rows || !block.empty();) {
      while (written < rows && block.size() < (std::size_t{1} << 20)) {
        block += row;
        ++written;
      }
      if (!WriteAll(fd, block)) break;
      block.clear();
    }
    ::close(fd);
  }
  static bool WriteAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool ignorePipeSignal_;  // a write after the reader has gone then fails instead of ending the test
  std::thread thread_;
};

// The scratch directory of one case; "@" in arguments and messages stands for its path. It
// is open to all users, so a case can run the program as another user.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "fault-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    fs::permissions(path_, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  }
  ~Scratch() {
    feeders_.clear();
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  std::string Expand(std::string text) const {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path_.string());
    return text;
  }

  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  void Feed(const std::string& name, std::string head, std::string row = {}, long rows = 0) {
    if (::mkfifo((path_ / name).c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
    feeders_.push_back(std::make_unique<FifoFeeder>(path_ / name, std::move(head), std::move(row), rows));
  }
  void WaitForFeeders() { feeders_.clear(); }

  // Notes the identity of a file or device, for checking afterwards that it is still the same.
  void Note(const std::string& path) { notes_[path] = Stat(Expand(path)); }
  std::optional<struct stat> Noted(const std::string& path) const {
    const auto found = notes_.find(path);
    return found == notes_.end() ? std::nullopt : std::optional<struct stat>(found->second);
  }
  static struct stat Stat(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("stat " + path);
    return info;
  }

 private:
  fs::path path_;
  std::vector<std::unique_ptr<FifoFeeder>> feeders_;
  std::map<std::string, struct stat> notes_;
};

using Arrange = std::function<void(Scratch&)>;
using Check = std::function<void(const Scratch&)>;

// ---- What the files must look like afterwards ------------------------------------------

Check Absent(std::string name) {
  return [name](const Scratch& s) { EXPECT_FALSE(fs::exists(s / name)) << name << " was created"; };
}
Check Holds(std::string name, std::string text) {
  return [name, text](const Scratch& s) {
    ASSERT_TRUE(fs::exists(s / name)) << name;
    EXPECT_EQ(ReadFile(s / name), text) << name;
  };
}
Check Empty(std::string name) { return Holds(std::move(name), ""); }
// A directory (the scratch directory itself for ".") that holds nothing.
Check EmptyDirectory(std::string name) {
  return [name](const Scratch& s) {
    ASSERT_TRUE(fs::is_directory(s / name)) << name;
    EXPECT_TRUE(fs::is_empty(s / name)) << name << " is not empty";
  };
}
// A complete report of a graph of `points` points whose clique lines are `lines`.
Check Report(std::string name, int points, std::string lines, int count) {
  return [=](const Scratch& s) {
    const std::string report = ReadFile(s / name);
    const std::string body = "\n\nThe graph has " + std::to_string(points) + " points.\nMaximum cliques are : \n" +
                             lines + "\nNumber of maximum cliques found : " + std::to_string(count) +
                             "\nAnalysis finished at ";
    EXPECT_EQ(report.rfind(kReportHead, 0), 0u) << report;
    EXPECT_NE(report.find(body), std::string::npos) << report;
  };
}
// The file was cut where the fault struck: it holds `size` bytes (at most `size` if `exact`
// is false) and begins as the whole file would, with `head`.
Check CutShort(std::string name, std::uintmax_t size, std::string head, bool exact = true) {
  return [=](const Scratch& s) {
    ASSERT_TRUE(fs::exists(s / name)) << name;
    const std::string text = ReadFile(s / name);
    if (exact) {
      EXPECT_EQ(text.size(), size);
    } else {
      EXPECT_LE(text.size(), size);
    }
    EXPECT_EQ(text.rfind(head, 0), 0u) << text.substr(0, 80);
  };
}
// The noted file or device is still the very same: same inode, type, mode and device number.
Check AsNoted(std::string path) {
  return [path](const Scratch& s) {
    const std::optional<struct stat> before = s.Noted(path);
    ASSERT_TRUE(before.has_value()) << path << " was not noted";
    const struct stat after = Scratch::Stat(s.Expand(path));
    EXPECT_EQ(after.st_ino, before->st_ino) << path;
    EXPECT_EQ(after.st_mode, before->st_mode) << path;
    EXPECT_EQ(after.st_rdev, before->st_rdev) << path;
  };
}
Check All(std::vector<Check> checks) {
  return [checks](const Scratch& s) {
    for (const Check& check : checks) check(s);
  };
}

// ---- The table ----------------------------------------------------------------------------

enum class Program { cliques, randnet };

enum class Needs {
  nothing,
  noAddressSanitizer,  // an address space limit; the sanitizer's shadow memory cannot start under one
  otherUser,           // a user that file permissions apply to: the current one unless root, else nobody
  smallFileSystem,     // a 64 KiB file system at @/small, mounted in a namespace of the run's own
};

struct FaultCase {
  const char* name;
  Program program;
  Arrange arrange;
  std::vector<std::string> arguments;
  RunOptions options;
  int status;
  std::string standardError;  // "@" for the scratch path
  Check check;
  Needs needs = Needs::nothing;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

const char* Binary(Program program) { return program == Program::cliques ? CLIQUES_BIN : RANDNET_BIN; }

RunOptions Options(StandardError standardError) {
  RunOptions options;
  options.standardError = standardError;
  return options;
}
RunOptions FileSizeLimit(long bytes) {
  RunOptions options;
  options.fileSizeLimit = bytes;
  return options;
}
RunOptions AddressSpaceLimit(long bytes) {
  RunOptions options;
  options.addressSpaceLimit = bytes;
  return options;
}

Arrange PutFile(std::string name, std::string text) {
  return [name, text](Scratch& s) { s.Put(name, text); };
}
// For large files: the text is made when the case runs, so the table stays small and every
// process the tests start is forked from a small one.
Arrange PutLarge(std::string name, std::function<std::string()> make) {
  return [name, make](Scratch& s) { s.Put(name, make()); };
}
Arrange Then(std::vector<Arrange> steps) {
  return [steps](Scratch& s) {
    for (const Arrange& step : steps) step(s);
  };
}

std::string ZeroRow(int points) {
  std::string row;
  for (int k = 0; k < points; ++k) row += k == 0 ? "0" : " 0";
  return row + '\n';
}

// A header claiming the largest graph, then `rows` complete rows of zeros and one element.
std::string LargestHeaderThenRows(int rows) {
  std::string text = "32767\n32767\n";
  const std::string row = ZeroRow(32767);
  for (int r = 0; r < rows; ++r) text += row;
  return text + "0 ";
}

// Tokens joined by blanks.
std::string Tokens(std::initializer_list<std::string_view> tokens) {
  std::string text;
  for (const std::string_view token : tokens) {
    if (!text.empty()) text += ' ';
    text += token;
  }
  return text;
}

// 10^k for k >= 64 is 0 modulo 2^64; a run of k nines is 2^64 - 1.
std::string HugeZero() { return "1" + std::string(10'000'000, '0'); }
std::string HugeNonZero() { return std::string(10'000'000, '9'); }
const std::string kHugeTwo = "1" + std::string(70, '0') + "2";

std::vector<FaultCase> Cases() {
  const Arrange triangle = PutFile("in.txt", kTriangle);
  const Arrange badData = PutFile("bad.txt", "2 2 0 1 0 0");
  const Arrange cocktail = PutFile("in.txt", CocktailParty(16));  // a report of about 4 MB
  const Arrange oldReport = PutFile("out.txt", "old report\n");
  const Arrange noteDevNull = [](Scratch& s) { s.Note("/dev/null"); };
  const Arrange noteDevFull = [](Scratch& s) { s.Note("/dev/full"); };
  const Check triangleKept = Holds("in.txt", kTriangle);
  const std::string triangleLines = "{1, 2, 3}\n";
  const RunOptions plain;
  return {
      // Write errors on the output: the run says so and ends with 255; what was written stays.
      {"cliques_report_to_dev_full", Program::cliques, Then({triangle, noteDevFull}), {"in.txt", "/dev/full"}, plain, 255,
       kOutputError, All({triangleKept, AsNoted("/dev/full")})},
      {"cliques_report_past_file_size_limit_in_a_block", Program::cliques, cocktail, {"in.txt", "out.txt"},
       FileSizeLimit(64 << 10), 255, kOutputError, CutShort("out.txt", 64 << 10, kReportHead)},
      {"cliques_report_past_file_size_limit_at_the_last_flush", Program::cliques, triangle, {"in.txt", "out.txt"},
       FileSizeLimit(100), 255, kOutputError, CutShort("out.txt", 100, kReportHead)},
      {"cliques_report_on_full_small_file_system", Program::cliques, cocktail, {"in.txt", "@/small/out.txt"}, plain, 255,
       kOutputError, CutShort("small.after/out.txt", 64 << 10, kReportHead, false), Needs::smallFileSystem},
      {"randnet_to_dev_full", Program::randnet, noteDevFull, {"/dev/full", "2000", "0.5"}, plain, 255,
       "Cannot write /dev/full\n", AsNoted("/dev/full")},
      {"randnet_past_file_size_limit", Program::randnet, {}, {"out.txt", "1000", "0.5"}, FileSizeLimit(64 << 10), 255,
       "Cannot write out.txt\n", CutShort("out.txt", 64 << 10, "1000\n1000\n")},
      {"randnet_on_full_small_file_system", Program::randnet, {}, {"@/small/out.txt", "1000", "0.5"}, plain, 255,
       "Cannot write @/small/out.txt\n", CutShort("small.after/out.txt", 64 << 10, "1000\n1000\n", false),
       Needs::smallFileSystem},

      // Standard error closed, full or a broken pipe: the same status, no message, no signal,
      // and no message lands in a file that took its place.
      {"cliques_standard_error_closed_on_bad_data", Program::cliques, badData, {"bad.txt", "out.txt"},
       Options(StandardError::closed), 255, "", Empty("out.txt")},
      {"cliques_standard_error_closed_on_success", Program::cliques, triangle, {"in.txt", "out.txt"},
       Options(StandardError::closed), 0, "", Report("out.txt", 3, triangleLines, 1)},
      {"cliques_standard_error_full", Program::cliques, badData, {"bad.txt", "out.txt"}, Options(StandardError::full), 255,
       "", Empty("out.txt")},
      {"cliques_standard_error_broken_pipe", Program::cliques, badData, {"bad.txt", "out.txt"},
       Options(StandardError::brokenPipe), 255, "", Empty("out.txt")},
      {"cliques_usage_into_broken_pipe", Program::cliques, {}, {"in.txt"}, Options(StandardError::brokenPipe), 255, "",
       EmptyDirectory(".")},
      {"randnet_standard_error_closed", Program::randnet, {}, {"out.txt", "0", "0.5"}, Options(StandardError::closed), 255,
       "", Empty("out.txt")},
      {"randnet_standard_error_full", Program::randnet, {}, {"out.txt", "0", "0.5"}, Options(StandardError::full), 255, "",
       Empty("out.txt")},
      {"randnet_standard_error_broken_pipe", Program::randnet, {}, {"out.txt", "0", "0.5"},
       Options(StandardError::brokenPipe), 255, "", Empty("out.txt")},
      {"randnet_usage_into_broken_pipe", Program::randnet, {}, {"out.txt"}, Options(StandardError::brokenPipe), 255, "",
       EmptyDirectory(".")},

      // Inputs that are no readable file. A directory opens, but reading it fails.
      {"cliques_input_missing", Program::cliques, oldReport, {"missing.txt", "out.txt"}, plain, 255, kInputError,
       Holds("out.txt", "old report\n")},
      {"cliques_input_is_a_directory", Program::cliques, [](Scratch& s) { fs::create_directory(s / "dir"); },
       {"dir", "out.txt"}, plain, 255, kDataError, Empty("out.txt")},
      {"cliques_input_unreadable", Program::cliques,
       Then({triangle, [](Scratch& s) { fs::permissions(s / "in.txt", fs::perms::none); }}), {"in.txt", "out.txt"}, plain,
       255, kInputError, Absent("out.txt"), Needs::otherUser},
      {"cliques_input_from_fifo", Program::cliques, [](Scratch& s) { s.Feed("in.fifo", kTriangle); },
       {"in.fifo", "out.txt"}, plain, 0, "", Report("out.txt", 3, triangleLines, 1)},
      {"cliques_input_from_fifo_cut_short", Program::cliques, [](Scratch& s) { s.Feed("in.fifo", "3\n3\n0 1 1\n1 0"); },
       {"in.fifo", "out.txt"}, plain, 255, kDataError, Empty("out.txt")},
      {"randnet_output_is_a_directory", Program::randnet, [](Scratch& s) { fs::create_directory(s / "dir"); },
       {"dir", "5", "0.5"}, plain, 255, "Cannot open dir\n", EmptyDirectory("dir")},
      {"randnet_output_read_only", Program::randnet,
       Then({PutFile("out.txt", "keep\n"), [](Scratch& s) { fs::permissions(s / "out.txt", fs::perms::owner_read); }}),
       {"out.txt", "5", "0.5"}, plain, 255, "Cannot open out.txt\n", Holds("out.txt", "keep\n"), Needs::otherUser},

      // The input named again as output, by another spelling or a hard link: refused before
      // the output is opened, so the input survives byte for byte.
      {"cliques_same_file_dot_slash", Program::cliques, triangle, {"in.txt", "./in.txt"}, plain, 255, kOutputError,
       triangleKept},
      {"cliques_same_file_absolute", Program::cliques, triangle, {"in.txt", "@/in.txt"}, plain, 255, kOutputError,
       triangleKept},
      {"cliques_same_file_through_parent", Program::cliques,
       Then({triangle, [](Scratch& s) { fs::create_directory(s / "sub"); }}), {"in.txt", "sub/../in.txt"}, plain, 255,
       kOutputError, triangleKept},
      {"cliques_same_file_hard_link", Program::cliques,
       Then({triangle, [](Scratch& s) { fs::create_hard_link(s / "in.txt", s / "link.txt"); }}), {"in.txt", "link.txt"},
       plain, 255, kOutputError, All({triangleKept, Holds("link.txt", kTriangle)})},

      // A header that claims the largest graph: refused at the end of what is there, with
      // memory for the rows read only (the full matrix would not fit under the limit).
      {"cliques_largest_header_then_one_element", Program::cliques, PutFile("in.txt", LargestHeaderThenRows(0)),
       {"in.txt", "out.txt"}, AddressSpaceLimit(64L << 20), 255, kDataError, Empty("out.txt"), Needs::noAddressSanitizer},
      {"cliques_largest_header_then_a_hundred_rows", Program::cliques, PutLarge("in.txt", [] { return LargestHeaderThenRows(100); }),
       {"in.txt", "out.txt"}, AddressSpaceLimit(64L << 20), 255, kDataError, Empty("out.txt"), Needs::noAddressSanitizer},

      // Garbage.
      {"cliques_letters", Program::cliques, PutFile("in.txt", "three\nthree\n"), {"in.txt", "out.txt"}, plain, 255,
       kDataError, Empty("out.txt")},
      {"cliques_nul_bytes", Program::cliques, PutFile("in.txt", std::string(64, '\0')), {"in.txt", "out.txt"}, plain, 255,
       kDataError, Empty("out.txt")},
      {"cliques_nul_bytes_after_the_counts", Program::cliques, PutFile("in.txt", "2\n2\n" + std::string(64, '\0')),
       {"in.txt", "out.txt"}, plain, 255, kDataError, Empty("out.txt")},
      {"cliques_counts_of_seventy_digits_wrap_to_two", Program::cliques,
       PutFile("in.txt", kHugeTwo + "\n" + kHugeTwo + "\n0 1\n1 0\n"), {"in.txt", "out.txt"}, plain, 0, "",
       Report("out.txt", 2, "{1, 2}\n", 1)},
      {"cliques_elements_of_ten_million_digits", Program::cliques,
       PutLarge("in.txt", [] { return Tokens({"2", "2", "0", HugeNonZero(), "1", "0"}); }), {"in.txt", "out.txt"}, plain, 0, "",
       Report("out.txt", 2, "{1, 2}\n", 1)},
      {"cliques_element_of_ten_million_digits_wraps_to_zero", Program::cliques,
       PutLarge("in.txt", [] { return Tokens({"2", "2", "0", HugeNonZero(), HugeZero(), "0"}); }), {"in.txt", "out.txt"}, plain, 255,
       kDataError, Empty("out.txt")},
      {"cliques_half_a_gigabyte_of_nul_bytes", Program::cliques,
       [](Scratch& s) {
         s.Put("in.txt", "");
         fs::resize_file(s / "in.txt", std::uintmax_t{512} << 20);  // sparse: reads as NUL bytes
       },
       {"in.txt", "out.txt"}, plain, 255, kDataError, Empty("out.txt")},

      // Memory exhausted on a valid input too large for the limit (streamed, 512 MB of text).
      {"cliques_out_of_memory", Program::cliques,
       [](Scratch& s) { s.Feed("in.fifo", "16000\n16000\n", ZeroRow(16000), 16000); }, {"in.fifo", "out.txt"},
       AddressSpaceLimit(32L << 20), 255, kMemoryError, Empty("out.txt"), Needs::noAddressSanitizer},
      {"randnet_out_of_memory", Program::randnet, {}, {"out.txt", "32767", "0.5"}, AddressSpaceLimit(96L << 20), 1,
       "out of memory\n", Empty("out.txt"), Needs::noAddressSanitizer},

      // The null device as output: the run succeeds and the device stays what it was.
      {"cliques_report_to_dev_null", Program::cliques, Then({cocktail, noteDevNull}), {"in.txt", "/dev/null"}, plain, 0, "",
       AsNoted("/dev/null")},
      {"randnet_to_dev_null", Program::randnet, noteDevNull, {"/dev/null", "3000", "0.5"}, plain, 0, "",
       AsNoted("/dev/null")},
  };
}

// ---- Running a case -------------------------------------------------------------------------

// Whether this machine can run the programs as a user that permissions apply to: not root
// (then the current user), or root able to switch to nobody, who can start the binaries.
bool OtherUserPossible(Program program) {
  if (::geteuid() != 0) return true;
  RunOptions options;
  options.user = kNobody;
  const RunResult probe = RunProgram(Binary(program), {}, options);
  return probe.exited && probe.status == 255;
}

// Whether a new user and mount namespace with a tmpfs of its own can be had here.
bool SmallFileSystemPossible(const Scratch& scratch) {
  if (!fs::exists("/usr/bin/unshare")) return false;
  fs::create_directory(scratch / "probe");
  const RunResult probe = RunProgram(
      "/usr/bin/unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k fault-test \"$1\"", "sh", (scratch / "probe").string()});
  fs::remove(scratch / "probe");
  return probe.exited && probe.status == 0;
}

// Runs `binary arguments...` inside a new user and mount namespace with a 64 KiB file system
// at `small`, then copies what it left there to `small.after`.
RunResult RunOnSmallFileSystem(const Scratch& scratch, const std::string& binary, const std::vector<std::string>& arguments,
                               RunOptions options) {
  fs::create_directory(scratch / "small");
  fs::create_directory(scratch / "small.after");
  std::vector<std::string> wrapped = {
      "-rm", "sh", "-c",
      "dir=$1; shift; mount -t tmpfs -o size=64k fault-test \"$dir\" || exit 127; "
      "\"$@\"; status=$?; cp -R \"$dir/.\" \"$dir.after\"; exit $status",
      "sh", (scratch / "small").string(), binary};
  wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
  return RunProgram("/usr/bin/unshare", wrapped, options);
}

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, StatusMessageAndFiles) {
  const FaultCase& c = GetParam();
  if (c.needs == Needs::noAddressSanitizer && kMemorySanitizer) {
    GTEST_SKIP() << "a sanitizer cannot start under an address space limit";
  }
  RunOptions options = c.options;
  if (c.needs == Needs::otherUser) {
    if (!OtherUserPossible(c.program)) GTEST_SKIP() << "no user that file permissions apply to";
    if (::geteuid() == 0) options.user = kNobody;
  }

  Scratch scratch;
  if (c.needs == Needs::smallFileSystem && !SmallFileSystemPossible(scratch)) {
    GTEST_SKIP() << "cannot mount a small file system in a namespace here";
  }
  if (c.arrange) c.arrange(scratch);
  std::vector<std::string> arguments = c.arguments;
  for (std::string& argument : arguments) argument = scratch.Expand(argument);
  const std::string workingDirectory = scratch.Path().string();
  options.workingDirectory = workingDirectory.c_str();

  const RunResult result = c.needs == Needs::smallFileSystem
                               ? RunOnSmallFileSystem(scratch, Binary(c.program), arguments, options)
                               : RunProgram(Binary(c.program), arguments, options);
  scratch.WaitForFeeders();

  ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.standardError, scratch.Expand(c.standardError));
  EXPECT_EQ(result.standardOutput, "");
  if (c.check) c.check(scratch);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Faults, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A valid file cut at every byte: each piece gets the verdict of the reference parser, a
// refused piece the data error and an empty report, and no piece a signal.
TEST(Truncation, EveryPrefixOfAValidFile) {
  const oracle::Adjacency graph = oracle::RandomGraph(7, 0.5, 3);
  std::string text;
  for (const char c : oracle::FormatMatrix(graph)) {
    if (c == '\n') text += '\r';
    text += c;
  }
  Scratch scratch;
  int accepted = 0;
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const std::string piece = text.substr(0, cut);
    scratch.Put("in.txt", piece);
    const RunResult result = RunProgram(CLIQUES_BIN, {(scratch / "in.txt").string(), (scratch / "out.txt").string()}, {});
    ASSERT_TRUE(result.exited) << "cut at " << cut << ": signal " << result.signal;
    const std::string report = ReadFile(scratch / "out.txt");
    if (oracle::ReferenceParse(piece)) {
      ++accepted;
      EXPECT_EQ(result.status, 0) << "cut at " << cut;
      EXPECT_NE(report.find("The graph has 7 points."), std::string::npos) << "cut at " << cut;
    } else {
      EXPECT_EQ(result.status, 255) << "cut at " << cut;
      EXPECT_EQ(result.standardError, kDataError) << "cut at " << cut;
      EXPECT_EQ(report, "") << "cut at " << cut;
    }
  }
  EXPECT_EQ(accepted, 3);  // the whole file, and without its last CR LF or its last LF
}

// A file large enough to be mapped and read on several workers, cut at places spread over it
// and at each of its last bytes, read on every processor and on one: each piece gets the
// verdict of the reference parser, a refused piece the data error, and no piece a signal.
TEST(Truncation, PrefixesOfAMappedFile) {
  const std::string text = oracle::FormatMatrix(oracle::RandomGraph(300, 0.05, 5));  // 180 KB
  ASSERT_GT(text.size(), std::size_t{64} << 10);
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 64 << 10; cut < text.size(); cut += 7919) cuts.push_back(cut);
  for (std::size_t back = 0; back <= 4; ++back) cuts.push_back(text.size() - back);
  Scratch scratch;
  for (const char* threads : {"", "1"}) {
    ::setenv("CLIQUES_THREADS", threads, 1);
    for (const std::size_t cut : cuts) {
      const std::string piece = text.substr(0, cut);
      scratch.Put("in.txt", piece);
      const RunResult result = RunProgram(CLIQUES_BIN, {(scratch / "in.txt").string(), (scratch / "out.txt").string()}, {});
      ASSERT_TRUE(result.exited) << "cut at " << cut << ": signal " << result.signal;
      const bool accepted = oracle::ReferenceParse(piece).has_value();
      EXPECT_EQ(result.status, accepted ? 0 : 255) << "cut at " << cut << ", workers " << threads;
      EXPECT_EQ(result.standardError, accepted ? "" : kDataError) << "cut at " << cut;
      const std::string report = ReadFile(scratch / "out.txt");
      EXPECT_EQ(report.find("The graph has 300 points.") != std::string::npos, accepted) << "cut at " << cut;
    }
  }
  ::unsetenv("CLIQUES_THREADS");
}

// The address space limits of a sweep from 4 MiB, about where the program loads: if `fine`,
// every 40 KiB up to 8 MiB, where even throwing std::bad_alloc may find no memory; then every
// `step` up to `top`.
std::vector<long> Limits(bool fine, long step, long top) {
  std::vector<long> limits;
  long limit = 4L << 20;
  for (; fine && limit < 8L << 20; limit += 40L << 10) limits.push_back(limit);
  for (; limit <= top; limit += step) limits.push_back(limit);
  return limits;
}

// Memory running out at any point of a run, from the first allocation on: every limit ends in
// the memory message and status (or a complete run), never in a signal; and a reading that
// completes under a limit completes under every larger one. Limits so low that the loader
// cannot map the program (status 127) say nothing about it and are passed over.
TEST(MemoryLimits, EveryLimitEndsInAStatus) {
  if (kMemorySanitizer) GTEST_SKIP() << "a sanitizer cannot start under an address space limit";
  Scratch scratch;
  scratch.Put("pairs.txt", CocktailParty(12));                           // 4096 cliques: the search allocates
  // 18 MB of text, mapped whole where the mapping fits: with 1.1 MB of rows to make beside it,
  // the limits up to 32 MiB reach past both.
  scratch.Put("empty.txt", "3000\n3000\n" + [] {                         // 1.1 MB of rows: the reader allocates
    std::string rows;
    for (int r = 0; r < 3000; ++r) rows += ZeroRow(3000);
    return rows;
  }());
  for (const char* input : {"pairs.txt", "empty.txt"}) {
    const bool pairs = std::string(input) == "pairs.txt";
    int completed = 0;
    int exhausted = 0;
    for (const long limit : Limits(pairs, 512L << 10, pairs ? 24L << 20 : 32L << 20)) {
      const RunResult result = RunProgram(CLIQUES_BIN, {(scratch / input).string(), (scratch / "out.txt").string()},
                                          AddressSpaceLimit(limit));
      ASSERT_TRUE(result.exited) << input << " under " << limit << ": signal " << result.signal;
      if (result.status == 127) continue;
      const std::string report = ReadFile(scratch / "out.txt");
      if (result.status == 0) {
        ++completed;
        EXPECT_EQ(result.standardError, "");
        EXPECT_NE(report.find("Analysis finished at "), std::string::npos) << input << " under " << limit;
        continue;
      }
      // Where the program barely loads, it runs out here and there; past that, more room
      // never makes a run fail.
      if (!pairs) {
        EXPECT_EQ(completed, 0) << input << " under " << limit << ": ran out, though a lower limit was enough";
      }
      ++exhausted;
      EXPECT_EQ(result.status, 255) << input << " under " << limit;
      EXPECT_EQ(result.standardError, kMemoryError) << input << " under " << limit;
      EXPECT_TRUE(report.empty() || report.rfind(kReportHead, 0) == 0) << input << " under " << limit;
    }
    // The limits reach from too little for the run to enough for it.
    EXPECT_GT(exhausted, 0) << input;
    EXPECT_GT(completed, 0) << input;
  }

  int exhausted = 0;
  for (const long limit : Limits(true, 8L << 20, 128L << 20)) {
    const RunResult result = RunProgram(RANDNET_BIN, {"/dev/null", "32767", "0.5"}, AddressSpaceLimit(limit));
    ASSERT_TRUE(result.exited) << "randnet under " << limit << ": signal " << result.signal;
    if (result.status == 127) continue;
    ++exhausted;
    EXPECT_EQ(result.status, 1) << "randnet under " << limit;
    EXPECT_EQ(result.standardError, "out of memory\n") << "randnet under " << limit;
  }
  EXPECT_GT(exhausted, 0);
}

// The report without its two time stamps and the output's name: what must not depend on
// how many workers made it.
std::string Body(const std::string& report) {
  const std::size_t from = report.find("\n\nThe graph has ");
  const std::size_t to = report.rfind("Analysis finished at ");
  return from == std::string::npos || to == std::string::npos ? report : report.substr(from, to - from);
}

RunOptions Workers(const std::string& count) {
  RunOptions options;
  options.environment.emplace_back("CLIQUES_THREADS", count);
  return options;
}

// A search long enough for the workers to start: a failed write on any of them stops all,
// with the output message, and the file then holds the start of the one-worker report.
TEST(Workers, FailedWriteLeavesAPrefixOfTheOneWorkerReport) {
  Scratch scratch;
  scratch.Put("in.txt", CocktailParty(20));  // 1048576 cliques, a report of about 70 MB
  const RunResult one = RunProgram(CLIQUES_BIN, {(scratch / "in.txt").string(), (scratch / "one.txt").string()}, Workers("1"));
  ASSERT_EQ(one.status, 0);
  const std::string whole = Body(ReadFile(scratch / "one.txt"));
  for (const char* workers : {"4", ""}) {
    RunOptions options = Workers(workers);
    options.fileSizeLimit = 40L << 20;  // well past the moment the workers start
    const RunResult cut = RunProgram(CLIQUES_BIN, {(scratch / "in.txt").string(), (scratch / "cut.txt").string()}, options);
    ASSERT_TRUE(cut.exited) << workers;
    EXPECT_EQ(cut.status, 255) << workers;
    EXPECT_EQ(cut.standardError, kOutputError) << workers;
    const std::string text = ReadFile(scratch / "cut.txt");
    EXPECT_EQ(text.size(), std::size_t{40} << 20) << workers;
    const std::size_t from = text.find("\n\nThe graph has ");
    ASSERT_NE(from, std::string::npos) << workers;
    EXPECT_EQ(text.substr(from), whole.substr(0, text.size() - from)) << workers;

    const RunResult full = RunProgram(CLIQUES_BIN, {(scratch / "in.txt").string(), "/dev/full"}, Workers(workers));
    EXPECT_EQ(full.status, 255) << workers;
    EXPECT_EQ(full.standardError, kOutputError) << workers;
  }
}

// Under a limit on address space at which one worker finishes, the default run finishes too,
// with the same report; no limit ends in a signal.
TEST(Workers, FinishWhereOneWorkerDoes) {
  if (kMemorySanitizer) GTEST_SKIP() << "a sanitizer cannot start under an address space limit";
  Scratch scratch;
  scratch.Put("in.txt", CocktailParty(17));  // 131072 cliques: the workers start
  int compared = 0;
  for (long limit = 16L << 20; limit <= 512L << 20; limit += limit / 4) {
    RunOptions one = Workers("1");
    one.addressSpaceLimit = limit;
    const RunResult single = RunProgram(CLIQUES_BIN, {(scratch / "in.txt").string(), (scratch / "one.txt").string()}, one);
    ASSERT_TRUE(single.exited) << limit;
    RunOptions all = Workers("");
    all.addressSpaceLimit = limit;
    const RunResult every = RunProgram(CLIQUES_BIN, {(scratch / "in.txt").string(), (scratch / "all.txt").string()}, all);
    ASSERT_TRUE(every.exited) << limit << ": signal " << every.signal;
    if (single.status != 0) continue;
    EXPECT_EQ(every.status, 0) << limit << ": " << every.standardError;
    EXPECT_EQ(Body(ReadFile(scratch / "all.txt")), Body(ReadFile(scratch / "one.txt"))) << limit;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
