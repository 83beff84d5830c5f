// End-to-end runs of the built `cliques` program: statuses, exact messages, and what
// happens to the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kUsage =
    "\nThis program finds all the maximum cliques in a graph.\n"
    "Program usage : cliques.exe input_file output_file\n"
    "Inputfile format : \nN\nN\nx11 x12 .. x1N\nx21 x22 .. x2N\n..\nxN1 xN2 .. xNN\n"
    "where N is the number of points on the graph and element xij shows\n"
    "a connection between points i and j (1 = connection, 0 = no connection).\n"
    "The graph must be antireflexive (the main diagonal must contain zeroes) and\n"
    "symmetrical (xij == xji).\n";
const std::string kInputError = "\ncliques : there was an error reading from the input file.\n";
const std::string kOutputError = "\ncliques : there was an error writing to the output file.\n";
const std::string kDataError = "\ncliques : there was an error in the input file data structure.\n";
const std::string kTriangle = "3\n3\n0 1 1\n1 0 1\n1 1 0\n";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cliques-cli-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program with `arguments` (shell words) in the scratch directory, with the
  // environment settings `environment` (shell words) added.
  int Run(const std::string& arguments, const std::string& environment = "") {
    const std::string command =
        "cd '" + dir_.string() + "' && env " + environment + " '" CLIQUES_BIN "' " + arguments + " 2>stderr.txt </dev/null";
    const int status = std::system(command.c_str());
    stderr_ = Slurp(dir_ / "stderr.txt");
    fs::remove(dir_ / "stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int RunRaw(const std::string& shellTail) {
    const std::string command = "cd '" + dir_.string() + "' && '" CLIQUES_BIN "' " + shellTail;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  std::string stderr_;
};

TEST_F(Cli, WrongArgumentCountShowsUsageAndTouchesNothing) {
  for (const char* arguments : {"", "in.txt", "in.txt out.txt extra"}) {
    Put(dir_ / "in.txt", kTriangle);
    EXPECT_EQ(Run(arguments), 255) << arguments;
    EXPECT_EQ(stderr_, kUsage) << arguments;
    EXPECT_FALSE(fs::exists(dir_ / "out.txt")) << arguments;
  }
}

// CLIQUES_THREADS is checked right after the argument count: a bad value touches no file.
// An empty one counts as unset; every good one gives the same report.
TEST_F(Cli, WorkerCountSetting) {
  const std::string message = "\ncliques : CLIQUES_THREADS must be a whole number from 1 to 1024.\n";
  Put(dir_ / "in.txt", kTriangle);
  for (const char* value : {"0", "1025", "-1", "+2", " 2", "2 ", "two", "1e3", "0x10", "99999999999999999999"}) {
    Put(dir_ / "out.txt", "kept");
    EXPECT_EQ(Run("in.txt out.txt", std::string("CLIQUES_THREADS='") + value + "'"), 255) << value;
    EXPECT_EQ(stderr_, message) << value;
    EXPECT_EQ(Slurp(dir_ / "out.txt"), "kept") << value;
    EXPECT_EQ(Run("missing.txt new.txt", std::string("CLIQUES_THREADS='") + value + "'"), 255) << value;
    EXPECT_EQ(stderr_, message) << value;
    EXPECT_FALSE(fs::exists(dir_ / "new.txt")) << value;
  }
  // Also before the usage text: the setting is looked at right after the argument count.
  EXPECT_EQ(Run("", "CLIQUES_THREADS=0"), 255);
  EXPECT_EQ(stderr_, kUsage);
  std::string first;
  for (const char* value : {"", "1", "2", "007", "1024"}) {
    EXPECT_EQ(Run("in.txt out.txt", std::string("CLIQUES_THREADS='") + value + "'"), 0) << value;
    EXPECT_EQ(stderr_, "") << value;
    const std::string report = Slurp(dir_ / "out.txt");
    const std::string body = report.substr(report.find("\n") + 1, report.rfind("Analysis finished") - report.find("\n") - 1);
    if (first.empty()) first = body;
    EXPECT_EQ(body, first) << value;
  }
}

TEST_F(Cli, FileErrors) {
  // Missing input: the output is neither created nor truncated.
  EXPECT_EQ(Run("missing.txt out.txt"), 255);
  EXPECT_EQ(stderr_, kInputError);
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  Put(dir_ / "keep.txt", "old report");
  EXPECT_EQ(Run("missing.txt keep.txt"), 255);
  EXPECT_EQ(Slurp(dir_ / "keep.txt"), "old report");

  // Output that cannot be created.
  Put(dir_ / "in.txt", kTriangle);
  EXPECT_EQ(Run("in.txt no/such/dir/out.txt"), 255);
  EXPECT_EQ(stderr_, kOutputError);

  // Rejected data: the output exists and has lost its former content.
  Put(dir_ / "bad.txt", "3 4 0 1 1 1 0 1 1 1 0");
  Put(dir_ / "out.txt", "old report");
  EXPECT_EQ(Run("bad.txt out.txt"), 255);
  EXPECT_EQ(stderr_, kDataError);
  EXPECT_TRUE(fs::exists(dir_ / "out.txt"));
  EXPECT_EQ(fs::file_size(dir_ / "out.txt"), 0u);
  // An empty old output still counts as changed by the run, on one thread and on several.
  for (const char* threads : {"1", "4"}) {
    Put(dir_ / "out.txt", "");
    const timespec old[2] = {{0, UTIME_OMIT}, {1577836800, 0}};  // 2020-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "out.txt").c_str(), old, 0), 0);
    EXPECT_EQ(Run("bad.txt out.txt", std::string("CLIQUES_THREADS=") + threads), 255) << threads;
    struct stat status {};
    ASSERT_EQ(::stat((dir_ / "out.txt").c_str(), &status), 0);
    EXPECT_GT(status.st_mtim.tv_sec, 1577836800) << threads;
  }
  Put(dir_ / "negative.txt", "-2 -2");
  EXPECT_EQ(Run("negative.txt out.txt"), 255);
  EXPECT_EQ(stderr_, kDataError);

  // A full device: the report cannot be written, and the run says so.
  EXPECT_EQ(Run("in.txt /dev/full"), 255);
  EXPECT_EQ(stderr_, kOutputError);
}

// A longer old report is replaced whole, on one thread (the open empties it) and on several
// (a helper does).
TEST_F(Cli, OldReportIsReplacedWhole) {
  Put(dir_ / "in.txt", kTriangle);
  for (const char* threads : {"1", "4"}) {
    Put(dir_ / "out.txt", std::string(3 << 20, '#'));
    EXPECT_EQ(Run("in.txt out.txt", std::string("CLIQUES_THREADS=") + threads), 0) << threads;
    const std::string report = Slurp(dir_ / "out.txt");
    EXPECT_EQ(report.rfind("Analysis started at ", 0), 0u) << threads;
    EXPECT_NE(report.find("\n{1, 2, 3}\n"), std::string::npos) << threads;
    EXPECT_EQ(report.find('#'), std::string::npos) << threads;
  }
}

// An output whose old text cannot be removed (a file sealed against shrinking, reached
// through the descriptor the run inherits) is an output error before anything else, on one
// thread and on several, with good input and with rejected input; the old text stays. Old
// text of the report's first byte alone can be written over, but not emptied when the input
// is rejected.
TEST_F(Cli, OutputThatCannotBeEmptiedIsAnOutputError) {
  Put(dir_ / "in.txt", kTriangle);
  Put(dir_ / "bad.txt", "3 4 0 1 1 1 0 1 1 1 0");
  struct Case {
    const char* oldText;
    const char* input;
    bool reported;
  };
  for (const Case& c : {Case{"old\n", "in.txt", false}, Case{"old\n", "bad.txt", false}, Case{"x", "in.txt", false},
                        Case{"x", "bad.txt", false}, Case{"A", "in.txt", true}, Case{"A", "bad.txt", false}}) {
    for (const char* threads : {"1", "4"}) {
      const int sealed = ::memfd_create("old-report", MFD_ALLOW_SEALING);
      ASSERT_GE(sealed, 0);
      const std::string oldText = c.oldText;
      ASSERT_EQ(::write(sealed, oldText.data(), oldText.size()), static_cast<ssize_t>(oldText.size()));
      ASSERT_EQ(::fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK), 0);
      const std::string where = std::string(threads) + " " + c.input + " " + oldText;
      const int status = Run(std::string(c.input) + " /proc/self/fd/" + std::to_string(sealed), std::string("CLIQUES_THREADS=") + threads);
      char text[4096] = {};
      const ssize_t length = ::pread(sealed, text, sizeof text, 0);
      ASSERT_GE(length, 0) << where;
      const std::string now(text, static_cast<std::size_t>(length));
      if (c.reported) {
        EXPECT_EQ(status, 0) << where;
        EXPECT_EQ(now.rfind("Analysis started at ", 0), 0u) << where;
        EXPECT_NE(now.find("\n{1, 2, 3}\n"), std::string::npos) << where;
      } else {
        EXPECT_EQ(status, 255) << where;
        EXPECT_EQ(stderr_, kOutputError) << where;
        EXPECT_EQ(now, oldText) << where;
      }
      ::close(sealed);
    }
  }
}

// Naming the input again as output, by any spelling, must not destroy it.
TEST_F(Cli, SameFileAsInputAndOutputKeepsTheInput) {
  Put(dir_ / "in.txt", kTriangle);
  fs::create_hard_link(dir_ / "in.txt", dir_ / "link.txt");
  fs::create_directories(dir_ / "sub");
  fs::create_symlink(dir_ / "in.txt", dir_ / "symlink.txt");
  for (const char* arguments : {"in.txt in.txt", "in.txt ./in.txt", "in.txt sub/../in.txt", "in.txt link.txt", "link.txt symlink.txt"}) {
    EXPECT_EQ(Run(arguments), 255) << arguments;
    EXPECT_EQ(stderr_, kOutputError) << arguments;
    EXPECT_EQ(Slurp(dir_ / "in.txt"), kTriangle) << arguments;
  }
}

TEST_F(Cli, ClosedStandardErrorKeepsStatusAndFiles) {
  Put(dir_ / "bad.txt", "2 2 0 1 0 0");
  EXPECT_EQ(RunRaw("bad.txt out.txt 2>&-"), 255);
  EXPECT_EQ(fs::file_size(dir_ / "out.txt"), 0u);  // no message landed in the report
  EXPECT_EQ(RunRaw("only-one-argument 2>&-"), 255);
  Put(dir_ / "in.txt", kTriangle);
  EXPECT_EQ(RunRaw("in.txt out.txt 2>&-"), 0);
  EXPECT_NE(Slurp(dir_ / "out.txt").find("{1, 2, 3}\n"), std::string::npos);
}

TEST_F(Cli, ReportLayout) {
  Put(dir_ / "my graph.txt", "6\n6\n0 0 0 0 0 1\n0 0 1 0 0 0\n0 1 0 0 1 1\n0 0 0 0 1 0\n0 0 1 1 0 1\n1 0 1 0 1 0\n");
  ASSERT_EQ(Run("'my graph.txt' 'report file.txt'"), 0);
  EXPECT_EQ(stderr_, "");
  const std::string stamp = "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] "
                            "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n";
  const std::regex layout("Analysis started at " + stamp +
                          "Input file name : my graph\\.txt\n"
                          "Output file name : report file\\.txt\n"
                          "\n"
                          "The graph has 6 points\\.\n"
                          "Maximum cliques are : \n"
                          "\\{2, 3\\}\n\\{3, 5, 6\\}\n\\{4, 5\\}\n\\{1, 6\\}\n"
                          "\n"
                          "Number of maximum cliques found : 4\n"
                          "Analysis finished at " + stamp);
  const std::string report = Slurp(dir_ / "report file.txt");
  EXPECT_TRUE(std::regex_match(report, layout)) << report;
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "report file.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0111, 0u);
}

// The matrix arrives through a pipe whose writer stays open: the run must end once the last
// element is read, not wait for the end of the input.
TEST_F(Cli, StopsReadingOnceTheMatrixIsComplete) {
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const std::string output = (dir_ / "out.txt").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(channel[0], STDIN_FILENO);
    ::close(channel[0]);
    ::close(channel[1]);
    ::execl(CLIQUES_BIN, CLIQUES_BIN, "/dev/stdin", output.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(channel[0]);
  ASSERT_EQ(::write(channel[1], kTriangle.data(), kTriangle.size()), static_cast<ssize_t>(kTriangle.size()));
  int status = 0;
  pid_t done = 0;
  for (int waited = 0; waited < 3000 && done == 0; ++waited) {  // a hang guard of 30 s
    done = ::waitpid(child, &status, WNOHANG);
    if (done == 0) ::usleep(10000);
  }
  ::close(channel[1]);
  if (done == 0) {
    ::waitpid(child, &status, 0);
    FAIL() << "cliques waited for the end of the input";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(Slurp(dir_ / "out.txt").find("{1, 2, 3}\n"), std::string::npos);
}

TEST_F(Cli, GraphWithoutConnectionsListsNothing) {
  Put(dir_ / "in.txt", "2 2 0 0 0 0");
  ASSERT_EQ(Run("in.txt out.txt"), 0);
  const std::string report = Slurp(dir_ / "out.txt");
  EXPECT_NE(report.find("Maximum cliques are : \n\nNumber of maximum cliques found : 0\nAnalysis finished at "), std::string::npos)
      << report;
}

}  // namespace
