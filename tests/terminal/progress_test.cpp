// The progress line of both programs: shown on a terminal standard error during a long run,
// a few times a second, never wider than the terminal, and gone from the screen however the
// run ends; and not one byte of it anywhere when standard error is not a terminal.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "terminal.h"

namespace {

using terminal::Ending;

// The complete 11-partite graph with parts of 3 points: its maximal cliques take one point of
// each part, 3^11 = 177147 of them, some 8 MB of report.
constexpr int kParts = 11;
constexpr const char* kCliqueCount = "177147";

void WriteMultipartiteGraph(const std::string& path) {
  const int points = 3 * kParts;
  std::ofstream out(path);
  out << points << '\n' << points << '\n';
  for (int i = 0; i < points; ++i) {
    for (int j = 0; j < points; ++j) out << (j > 0 ? " " : "") << (i / 3 != j / 3 ? 1 : 0);
    out << '\n';
  }
}

constexpr int kRandnetPoints = 2000;  // 8 MB of matrix

enum class Program { cliques, randnet };

struct Case {
  const char* name;
  Program program;
  int columns;
  bool standardOutputOnTerminal;
  bool standardErrorOnTerminal;
  Ending ending;
};

const Case kCases[] = {
    {"CliquesComplete", Program::cliques, 80, true, true, Ending::complete},
    {"CliquesNarrowTerminal", Program::cliques, 20, true, true, Ending::complete},
    {"CliquesInterrupted", Program::cliques, 80, true, true, Ending::interrupted},
    {"CliquesBrokenOutput", Program::cliques, 80, true, true, Ending::brokenOutput},
    {"CliquesStandardErrorToFile", Program::cliques, 80, true, false, Ending::complete},
    {"CliquesStandardOutputToFile", Program::cliques, 80, false, true, Ending::complete},
    {"RandnetComplete", Program::randnet, 80, true, true, Ending::complete},
    {"RandnetNarrowTerminal", Program::randnet, 20, true, true, Ending::complete},
    {"RandnetInterrupted", Program::randnet, 80, true, true, Ending::interrupted},
    {"RandnetBrokenOutput", Program::randnet, 80, true, true, Ending::brokenOutput},
    {"RandnetStandardErrorToFile", Program::randnet, 80, true, false, Ending::complete},
    {"RandnetStandardOutputToFile", Program::randnet, 80, false, true, Ending::complete},
};

class Progress : public testing::TestWithParam<Case> {};

TEST_P(Progress, ShowsOnATerminalAndLeavesNothingBehind) {
  const Case& c = GetParam();
  const bool cliques = c.program == Program::cliques;
  terminal::ScratchDir dir;
  terminal::PtyOptions options;
  options.columns = c.columns;
  options.standardOutputOnTerminal = c.standardOutputOnTerminal;
  options.standardErrorOnTerminal = c.standardErrorOnTerminal;
  options.ending = c.ending;
  options.progressPrefix = cliques ? "cliques: " : "randnet: ";
  std::vector<std::string> arguments;
  if (cliques) {
    const std::string input = (dir.Path() / "graph.txt").string();
    WriteMultipartiteGraph(input);
    arguments = {input, "@output"};
  } else {
    arguments = {"@output", std::to_string(kRandnetPoints), "0.5"};
  }
  const terminal::PtyRun run = RunOnTerminal(cliques ? CLIQUES_BIN : RANDNET_BIN, arguments, dir, options);

  terminal::Screen screen(c.columns);
  ASSERT_TRUE(screen.Feed(run.terminal)) << "bytes no plain terminal understands: " << testing::PrintToString(run.terminal);
  const std::vector<std::string> lines = terminal::ProgressLines(run.terminal, options.progressPrefix);

  if (!c.standardOutputOnTerminal) {
    EXPECT_EQ(run.standardOutput, "");
  }
  if (!c.standardErrorOnTerminal) {
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.terminal, "");
  } else {
    // Refreshed during the run, but no more than four times a second.
    EXPECT_GE(lines.size(), c.ending == Ending::complete ? 2u : 1u);
    EXPECT_LE(static_cast<double>(lines.size()), 4 * run.seconds + 1) << run.seconds << " s";
    const std::regex full(cliques ? "cliques: [0-9]+ found, [0-9]+% of points done, [0-9]+:[0-9]{2}"
                                  : "randnet: [0-9]+% of (pairs drawn|rows written), [0-9]+:[0-9]{2}");
    for (const std::string& line : lines) {
      EXPECT_LT(static_cast<int>(line.size()), c.columns) << line;
      if (c.columns == 80) {
        EXPECT_TRUE(std::regex_match(line, full)) << line;
      }
    }
  }

  switch (c.ending) {
    case Ending::complete:
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(screen.Text(), "");
      EXPECT_EQ(screen.LowestRow(), 0);  // the line never wrapped or scrolled
      if (cliques) {
        EXPECT_NE(run.output.find(std::string("\nNumber of maximum cliques found : ") + kCliqueCount + "\n"),
                  std::string::npos);
      } else {
        EXPECT_EQ(run.output.size(), 2 * (4 + 1) + 2u * kRandnetPoints * kRandnetPoints);
      }
      break;
    case Ending::interrupted:
      EXPECT_FALSE(run.exited);
      EXPECT_EQ(run.status, SIGINT);
      EXPECT_EQ(screen.Text(), "");
      break;
    case Ending::brokenOutput:
      // The message stands alone on the screen, just as it would without the progress line.
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(screen.Text(), cliques ? "\ncliques : there was an error writing to the output file.\n"
                                       : "Cannot write " + run.outputPath + "\n");
      break;
  }
}

// Names the case in test output instead of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Runs, Progress, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
