// tomatrix end to end around the conversion itself: the command line, where the output goes
// and that it is complete or absent, the refusal to write over the input, and the round trip
// from randnet's files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "scratch.h"

namespace converter_test {
namespace {

// Each point is joined to the other two, so the expected matrix below is 1 everywhere but on the
// diagonal.
const std::string kTriangle = "1 2\n2 3\n3 1\n";
const std::string kTriangleMatrix = "3\n3\n0 1 1\n1 0 1\n1 1 0\n";
const std::string kUsage =
    "Usage: tomatrix [--from=FORMAT] [--names=FILE] INPUT OUTPUT\n"
    "Try 'tomatrix --help' for more information.\n";

// ---- The command line -----------------------------------------------------------------------

struct CommandCase {
  // Also the last part of the gtest test name, so it may hold only letters, digits and underscores
  // and must be unique in the table.
  const char* name;
  std::vector<std::string> arguments;  // run in a directory holding in.txt (the triangle)
  int status;
  std::string error;        // standard error, exactly
  std::string output;       // standard output, exactly; "@help" for the help text
  std::string outFile;      // content expected in out.txt; empty: none is made
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, StatusAndTexts) {
  const CommandCase& c = GetParam();
  Scratch scratch;
  WriteFile(scratch / "in.txt", kTriangle);
  // A name that begins with a dash and holds a blank, for the case where `--` has to end the
  // options.
  WriteFile(scratch / "-odd name.txt", kTriangle);

  const RunResult run = RunTomatrix(scratch.Path(), c.arguments);

  // The exit status means something only if the process exited by itself, so this comes first and
  // stops the test.
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.standardError, c.error);
  // The help text is pinned only at its start, at one option and at the exit status line, so the
  // rest can be reworded freely. The rfind from position 0 asks whether the text begins with the
  // usage line.
  if (c.output == "@help") {
    EXPECT_EQ(run.standardOutput.rfind("Usage: tomatrix [--from=FORMAT] [--names=FILE] INPUT OUTPUT\n", 0), 0u);
    EXPECT_NE(run.standardOutput.find("\n  --names=FILE "), std::string::npos);
    EXPECT_NE(run.standardOutput.find("\nExit status: 0 done; 1 "), std::string::npos);
  } else {
    EXPECT_EQ(run.standardOutput, c.output);
  }
  // Cases that write to standard output or to a device also land here: they succeed, yet out.txt
  // must not appear.
  if (c.outFile.empty()) {
    EXPECT_FALSE(fs::exists(scratch / "out.txt"));
  } else {
    EXPECT_EQ(ReadFile(scratch / "out.txt"), c.outFile);
  }
}

std::string UsageError(const std::string& problem) { return "tomatrix: " + problem + "\n" + kUsage; }

// Status 2 goes with a wrong command line and the usage text, status 1 with a file that cannot be
// read or written, 0 with success. The --help row shows that it wins even after an unknown option.
// The row with ./out.txt and out.txt expects the same file to be recognised under two spellings
// although it does not exist yet. With --from=dimacs the triangle is refused at its first line,
// since the format option outranks the .txt extension. The lambda turns each row's name into its
// test name.
INSTANTIATE_TEST_SUITE_P(
    Tomatrix, CommandLine,
    testing::Values(
        CommandCase{"help", {"--help"}, 0, "", "@help", ""},
        CommandCase{"help_wins_over_everything_else", {"--frob", "in.txt", "--help"}, 0, "", "@help", ""},
        CommandCase{"version", {"--version"}, 0, "", "tomatrix (cliquetools) 1.0\n", ""},
        CommandCase{"no_arguments", {}, 2, UsageError("expected INPUT and OUTPUT, got 0 arguments"), "", ""},
        CommandCase{"one_argument", {"in.txt"}, 2, UsageError("expected INPUT and OUTPUT, got 1 argument"), "", ""},
        CommandCase{"three_arguments", {"in.txt", "out.txt", "x"}, 2, UsageError("expected INPUT and OUTPUT, got 3 arguments"),
                    "", ""},
        CommandCase{"unknown_option", {"--frob", "in.txt", "out.txt"}, 2, UsageError("unknown option '--frob'"), "", ""},
        CommandCase{"unknown_short_option", {"-h"}, 2, UsageError("unknown option '-h'"), "", ""},
        CommandCase{"unknown_format", {"--from=csv", "in.txt", "out.txt"}, 2,
                    UsageError("unknown format 'csv' (the formats are edgelist, dimacs, pajek, graphml, gml, mtx, matrix)"), "",
                    ""},
        CommandCase{"option_without_value", {"in.txt", "out.txt", "--from"}, 2, UsageError("option '--from' needs a value"),
                    "", ""},
        CommandCase{"names_without_file", {"--names=", "in.txt", "out.txt"}, 2,
                    UsageError("option '--names' needs a file name"), "", ""},
        CommandCase{"names_and_output_both_standard_output", {"--names=-", "in.txt", "-"}, 2,
                    UsageError("OUTPUT and --names cannot both be standard output"), "", ""},
        CommandCase{"names_and_output_the_same_file", {"--names=./out.txt", "in.txt", "out.txt"}, 2,
                    UsageError("OUTPUT and --names name the same file"), "", ""},
        CommandCase{"value_as_the_next_argument_options_after_operands", {"in.txt", "out.txt", "--from", "edgelist"}, 0, "",
                    "", kTriangleMatrix},
        CommandCase{"double_dash_ends_options", {"--", "-odd name.txt", "out.txt"}, 0, "", "", kTriangleMatrix},
        CommandCase{"from_overrides_the_extension", {"--from=dimacs", "in.txt", "out.txt"}, 1,
                    "tomatrix: in.txt:1: a line of unknown kind '1'; DIMACS lines begin with c, p or e\n", "", ""},
        CommandCase{"output_to_standard_output", {"in.txt", "-"}, 0, "", kTriangleMatrix, ""},
        CommandCase{"names_to_standard_output", {"--names=-", "in.txt", "out.txt"}, 0, "", "1\t1\n2\t2\n3\t3\n",
                    kTriangleMatrix},
        CommandCase{"missing_input", {"missing.txt", "out.txt"}, 1,
                    "tomatrix: missing.txt: cannot open: No such file or directory\n", "", ""},
        CommandCase{"input_is_a_directory", {".", "out.txt"}, 1, "tomatrix: .: cannot read: Is a directory\n", "", ""},
        CommandCase{"output_is_a_directory", {"in.txt", "."}, 1, "tomatrix: .: is a directory\n", "", ""},
        CommandCase{"output_in_a_missing_directory", {"in.txt", "no/out.txt"}, 1,
                    "tomatrix: no/out.txt: cannot create a file in no: No such file or directory\n", "", ""},
        CommandCase{"output_to_a_device", {"in.txt", "/dev/null"}, 0, "", "", ""}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST(Tomatrix, ReadsStandardInput) {
  Scratch scratch;
  WriteFile(scratch / "in.txt", "%%MatrixMarket matrix coordinate pattern general\n3 3 2\n1 2\n2 3\n");
  // The doubled backslashes leave \n for the shell's printf to turn into line feeds. Standard
  // input has no extension to go by, and with no --from the text is read as an edge list.
  const RunResult edges = RunShell(scratch.Path(), "printf '1 2\\n2 3\\n3 1\\n' | \"$TOMATRIX\" - -");
  EXPECT_EQ(edges.status, 0);
  EXPECT_EQ(edges.standardOutput, kTriangleMatrix);
  // The file lists 1-2 and 2-3 in one direction only, though its banner says general; the expected
  // matrix has both directions.
  const RunResult chosen = RunShell(scratch.Path(), "\"$TOMATRIX\" --from=mtx - - < in.txt");
  EXPECT_EQ(chosen.status, 0);
  EXPECT_EQ(chosen.standardOutput, MatrixText(3, {{1, 2}, {2, 3}}));
  // `<&-` starts the program with descriptor 0 closed, so the failure shows up as a bad descriptor
  // and not as an empty input.
  const RunResult closed = RunShell(scratch.Path(), "\"$TOMATRIX\" - out.txt <&-");
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.standardError, "tomatrix: -: cannot open: Bad file descriptor\n");
}

// ---- Never over the input -------------------------------------------------------------------

TEST(Tomatrix, RefusesToWriteOverItsInputByAnyPath) {
  Scratch scratch;
  WriteFile(scratch / "in.txt", kTriangle);
  // A hard link is a second name for the same file and no path comparison can reveal it, so these
  // cases need the identity of the file itself. The directory `sub` exists only so that
  // sub/../in.txt resolves.
  fs::create_hard_link(scratch / "in.txt", scratch / "link.txt");
  fs::create_symlink("in.txt", scratch / "symlink.txt");
  fs::create_directory(scratch / "sub");
  const std::vector<std::vector<std::string>> runs = {
      {"in.txt", "in.txt"},       {"in.txt", "./in.txt"},     {"in.txt", "sub/../in.txt"},
      {"in.txt", "link.txt"},     {"symlink.txt", "in.txt"},  {"in.txt", (scratch / "symlink.txt").string()},
      {"--names=in.txt", "in.txt", "out.txt"}};
  for (const auto& arguments : runs) {
    const RunResult run = RunTomatrix(scratch.Path(), arguments);
    // The message names the path as it was typed: the second argument in the INPUT OUTPUT runs,
    // and in.txt in the one run of three arguments, where --names is the offender.
    const std::string& refused = arguments.size() == 3 ? "in.txt" : arguments[1];
    EXPECT_EQ(run.status, 1) << refused;
    EXPECT_EQ(run.standardError, "tomatrix: " + refused + ": is the input file; tomatrix does not write over its input\n");
    EXPECT_EQ(ReadFile(scratch / "in.txt"), kTriangle) << refused;
    // The exact listing shows that neither out.txt nor a temporary file was made. The parentheses
    // keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"in.txt", "link.txt", "sub", "symlink.txt"})) << refused;
  }
}

// ---- Complete or absent ---------------------------------------------------------------------

TEST(Tomatrix, ReplacesAnExistingOutputKeepingItsModeAndLinks) {
  Scratch scratch;
  WriteFile(scratch / "in.txt", kTriangle);
  WriteFile(scratch / "old.txt", "old\n");
  // Mode 0640, set explicitly so that a replacement that merely took the default mode could be
  // told apart.
  fs::permissions(scratch / "old.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("old.txt", scratch / "via-link.txt");

  // OUTPUT is a symbolic link here: the file it points to must get the new text, while the link
  // itself stays a link.
  ASSERT_EQ(RunTomatrix(scratch.Path(), {"in.txt", "via-link.txt"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(scratch / "via-link.txt"));
  EXPECT_EQ(ReadFile(scratch / "old.txt"), kTriangleMatrix);
  EXPECT_EQ(fs::status(scratch / "old.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  RunOptions masked;
  // A new file created with 0666 under mask 027 ends up as 0640, which is what the check below
  // expects; a private mode left over from a temporary file would fail it.
  masked.fileCreationMask = 027;
  ASSERT_EQ(RunTomatrix(scratch.Path(), {"in.txt", "new.txt"}, masked).status, 0);
  EXPECT_EQ(fs::status(scratch / "new.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"in.txt", "new.txt", "old.txt", "via-link.txt"}));
}

// Output that fails part way: the old OUTPUT stays as it was and no temporary file is left.
struct FailureCase {
  const char* name;
  std::string script;  // shell command line in a directory with in.txt (300 points) and out.txt ("old")
  std::string error;
  // The default lets the rows that run as the current user leave this field out.
  bool asOtherUser = false;  // a user that file permissions apply to
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailedOutput : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedOutput, LeavesTheOldFileAndNoTemporaryFile) {
  const FailureCase& c = GetParam();
  Scratch scratch;
  std::string path;
  // The 299 edges make a path through points 1 to 300. Its matrix takes 2 * 300 * 300 bytes plus
  // two header lines of 4, 180008 in all, enough to run into the size limit used below.
  for (int point = 1; point < 300; ++point) path += std::to_string(point) + " " + std::to_string(point + 1) + "\n";
  WriteFile(scratch / "in.txt", path);  // its matrix is 180 kB
  WriteFile(scratch / "out.txt", "old\n");
  RunOptions options;
  if (c.asOtherUser) {
    // Root is not held back by permission bits, so the case needs another user, and only root can
    // switch to one; anyone else skips it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    options.user = 65534;
    // Mode 0755: the other user may enter and list the directory but cannot create a file in it.
    fs::permissions(scratch.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  }

  const RunResult run = RunShell(scratch.Path(), c.script, options);

  ASSERT_TRUE(run.exited);
  // The scripts join their commands with `;`, so the shell's status is that of tomatrix, which
  // runs last.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardError, c.error);
  EXPECT_EQ(ReadFile(scratch / "out.txt"), "old\n");
  EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"in.txt", "out.txt"}));
}

// `ulimit -f 100` counts blocks of 512 or 1024 bytes depending on the shell, so the limit is 51200
// or 102400 bytes, either way short of the 180 kB matrix. The program must report this and exit,
// not die of the signal the limit raises. With --names=/dev/full the matrix itself could be
// written, yet out.txt must keep its old text, so both files have to succeed before either counts.
// With standard error closed the message has nowhere to go, and only the status tells of the
// failure.
INSTANTIATE_TEST_SUITE_P(
    Tomatrix, FailedOutput,
    testing::Values(
        FailureCase{"file_size_limit_reached_mid_file", "ulimit -f 100; \"$TOMATRIX\" in.txt out.txt",
                    "tomatrix: out.txt: cannot write: File too large\n"},
        FailureCase{"names_file_fails_so_the_matrix_is_not_put_in_place",
                    "\"$TOMATRIX\" --names=/dev/full in.txt out.txt",
                    "tomatrix: /dev/full: cannot write: No space left on device\n"},
        FailureCase{"unwritable_directory", "\"$TOMATRIX\" in.txt out.txt",
                    "tomatrix: out.txt: cannot create a file in .: Permission denied\n", true},
        FailureCase{"input_refused_after_the_output_was_opened", "printf '1 2\\n3\\n' > in.txt; \"$TOMATRIX\" in.txt out.txt",
                    "tomatrix: in.txt:2: only one field; an edge needs two points\n"},
        FailureCase{"full_standard_output", "\"$TOMATRIX\" in.txt - > /dev/full",
                    "tomatrix: -: cannot write: No space left on device\n"},
        FailureCase{"closed_standard_output", "\"$TOMATRIX\" in.txt - >&-", "tomatrix: -: cannot write: Bad file descriptor\n"},
        FailureCase{"closed_standard_error_keeps_the_status_and_stays_silent",
                    "printf '1\\n' > in.txt; \"$TOMATRIX\" in.txt out.txt 2>&-", ""}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A run ended by a signal while it waits for input: the temporary output made for it goes too.
TEST(Tomatrix, TerminatedRunRemovesItsTemporaryFile) {
  Scratch scratch;
  const fs::path fifo = scratch / "in.txt";
  // Opening a FIFO blocks until the other end is opened too, which lets the test hold tomatrix in
  // the middle of its input.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = scratch.Path().string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // _exit, not exit: the child is a copy of the test process and must not run its exit handlers
    // or flush its buffered output a second time.
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::signal(SIGTERM, SIG_DFL);
    ::execl(TOMATRIX_BIN, TOMATRIX_BIN, "in.txt", "out.txt", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const int writer = ::open(fifo.c_str(), O_WRONLY);  // waits until tomatrix opens it
  ASSERT_GE(writer, 0);
  // One whole edge, with the write end kept open: closing it before the signal would give tomatrix
  // the end of its input, and it would finish normally.
  ASSERT_EQ(::write(writer, "1 2\n", 4), 4);
  // Once the temporary file is there, tomatrix is reading and waits for more.
  bool made = false;
  // Up to 1000 waits of 10 ms, so at most about 10 seconds before giving up.
  for (int waited = 0; waited < 1000 && !made; ++waited) {
    // The FIFO is one entry; the second can only be the temporary file.
    made = scratch.Entries().size() == 2;
    if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // An EXPECT, so that even on failure the child is still killed and reaped below.
  EXPECT_TRUE(made) << "no temporary file appeared";
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(writer);
  // The run must end by the signal itself and not by an ordinary exit, so that a calling shell
  // sees what happened. WTERMSIG is meaningful only once WIFSIGNALED holds.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(scratch.Entries(), std::set<std::string>{"in.txt"});
}

// ---- The round trip from randnet ------------------------------------------------------------

// randnet's files come back byte for byte: sizes around the word of 64 columns, every density.
TEST(Tomatrix, RandnetFilesComeBackUnchanged) {
  Scratch scratch;
  // 63, 64 and 65 lie on either side of one full word; 130 columns fill two words and leave 2 in a
  // third.
  for (const int points : {1, 2, 5, 63, 64, 65, 130, 300}) {
    for (const char* p : {"0", "0.5", "1"}) {
      // The `&&` chain stops at the first command that fails, and cmp exits with 0 only for
      // identical files, so a final 0 covers all three steps. --from=matrix is needed because a
      // .txt file is otherwise read as an edge list.
      const std::string script = "\"$RANDNET\" g.txt " + std::to_string(points) + " " + p +
                                 " && \"$TOMATRIX\" --from=matrix g.txt back.txt && cmp g.txt back.txt";
      const RunResult run = RunShell(scratch.Path(), script);
      // cmp reports the first difference on standard output and the other failures go to standard
      // error, so the message shows both.
      EXPECT_EQ(run.status, 0) << points << " points, p " << p << ": " << run.standardError << run.standardOutput;
    }
  }
}

}  // namespace
}  // namespace converter_test
