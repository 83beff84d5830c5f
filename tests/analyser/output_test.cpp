#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "parallel_search.h"
#include "report_file.h"
#include "search_context.h"
#include "search_util.h"

namespace cliques {
namespace {

using testing_support::CaptureReport;
using testing_support::FromEdges;

struct MaximalCase {
  const char* name;
  PointList candidate;
  std::string line;  // empty: dropped
  friend void PrintTo(const MaximalCase& c, std::ostream* os) { *os << c.name; }
};

class Maximality : public testing::TestWithParam<MaximalCase> {};

// Graph: 1-2-3 triangle, 3-4, 4-5, 5-9, 9-10, 10-11, 9-11, and 6 alone.
TEST_P(Maximality, WritesOnlyMaximalCandidates) {
  Graph graph;
  std::istringstream input(testing_support::Conventional(
      FromEdges(11, {{1, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 5}, {5, 9}, {9, 10}, {10, 11}, {9, 11}})));
  ASSERT_EQ(ReadMatrix(graph, input), 11);
  CliqueCount = 5;
  const std::string text = CaptureReport([&](ReportWriter& report) { WriteIfMaximal(report, GetParam().candidate); });
  EXPECT_EQ(text, GetParam().line.empty() ? "" : GetParam().line + "\n");
  EXPECT_EQ(CliqueCount, GetParam().line.empty() ? 5u : 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Output, Maximality,
    testing::Values(MaximalCase{"ExtendedByThird", {1, 2}, ""},
                    MaximalCase{"MaximalSortedFromAnyOrder", {3, 1, 2}, "{1, 2, 3}"},
                    MaximalCase{"OutsiderMissesOne", {4, 3}, "{3, 4}"},
                    MaximalCase{"TwoDigitPoints", {11, 9, 10}, "{9, 10, 11}"},
                    MaximalCase{"SingleIsolatedPoint", {6}, "{6}"},
                    MaximalCase{"SinglePointWithNeighbour", {4}, ""}),
    [](const testing::TestParamInfo<MaximalCase>& info) { return std::string(info.param.name); });

TEST(Output, EveryPointOfGraphIsAlwaysMaximal) {
  Graph graph;
  std::istringstream input("3 3 0 1 1 1 0 1 1 1 0");
  ASSERT_EQ(ReadMatrix(graph, input), 3);
  EXPECT_EQ(CaptureReport([&](ReportWriter& report) { WriteIfMaximal(report, {2, 3, 1}); }), "{1, 2, 3}\n");
}

// A line longer than the whole buffer still comes out whole and in order.
TEST(Output, LinesLongerThanTheBuffer) {
  std::vector<std::int16_t> points;
  std::string expected = "{";
  for (int i = 1; i <= 32767; ++i) {
    points.push_back(static_cast<std::int16_t>(i));
    expected += (i > 1 ? ", " : "") + std::to_string(i);
  }
  expected += "}\n";
  const std::string text = CaptureReport([&](ReportWriter& report) {
    for (int repeat = 0; repeat < 8; ++repeat) report.WriteCliqueLine(points);
  });
  ASSERT_EQ(text.size(), expected.size() * 8);
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

// Lines that fit the buffer take each number's text from a table: every point number, each
// digit count and the first number of a line, which goes without its ", ".
TEST(Output, EveryPointNumberInShortLines) {
  std::string expected;
  const std::string text = CaptureReport([&](ReportWriter& report) {
    for (int first = 1; first <= 32767; first += 7) {
      std::vector<std::int16_t> points;
      std::string line = "{";
      for (int i = first; i < first + 7 && i <= 32767; ++i) {
        points.push_back(static_cast<std::int16_t>(i));
        line += (i > first ? ", " : "") + std::to_string(i);
      }
      expected += line + "}\n";
      report.WriteCliqueLine(points);
    }
  });
  EXPECT_EQ(text, expected);
}

TEST(Output, WriteFailuresAreRemembered) {
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  ReportWriter report(fd);
  report.Write("a small text stays in the buffer");
  EXPECT_FALSE(report.Failed());
  EXPECT_FALSE(report.Finish());
  EXPECT_TRUE(report.Failed());
}

// A report file replaces what was in the file, whether a helper empties it or the open does,
// and whatever the old text's length; the text stays exact past the held text. Until the text
// comes, an old file holds the report's first byte alone; with no text it ends empty.
TEST(ReportFile, HoldsExactlyTheTextWrittenAfterAnyOldText) {
  char path[] = "/tmp/cliques-report-file-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::string block(1 << 20, ' ');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 23);
  for (const bool helper : {false, true}) {
    for (const std::size_t oldBytes : {std::size_t{0}, std::size_t{100}, std::size_t{5} << 20, std::size_t{100} << 20}) {
      for (const int blocks : {0, 1, 20}) {
        std::ofstream(path, std::ios::binary) << std::string(oldBytes, 'x');
        ReportFile file;
        ASSERT_TRUE(file.Open(path, helper, 'A'));
        for (int b = 0; b < blocks; ++b) {
          block[0] = static_cast<char>('A' + b);  // each block its own, so that an order change shows
          if (b % 2 == 0) {
            ASSERT_TRUE(file.Write(block.data(), block.size()));
          } else {
            // Gathered, with an empty piece: as one block written whole.
            const ReportFile::Piece pieces[] = {{block.data(), 0}, {block.data(), 3}, {block.data() + 3, block.size() - 3}};
            ASSERT_TRUE(file.WriteGathered(pieces));
          }
        }
        // More pieces than one call takes, most of them empty.
        std::vector<ReportFile::Piece> end(100, ReportFile::Piece{"", 0});
        for (std::size_t i = 0; i < 4; ++i) end[60 + 2 * i] = {"end\n" + i, 1};
        ASSERT_TRUE(file.WriteGathered(end));
        ASSERT_TRUE(file.Close());
        const std::string got = testing_support::ReadWholeFile(path);
        const std::string where = "helper " + std::to_string(helper) + ", old " + std::to_string(oldBytes) +
                                  ", blocks " + std::to_string(blocks);
        ASSERT_EQ(got.size(), block.size() * static_cast<std::size_t>(blocks) + 4) << where;
        EXPECT_EQ(got.substr(got.size() - 4), "end\n") << where;
        for (int b = 0; b < blocks; ++b) {
          block[0] = static_cast<char>('A' + b);
          EXPECT_EQ(got.compare(static_cast<std::size_t>(b) * block.size(), block.size(), block), 0) << where << ", block " << b;
        }
      }
    }
  }
  // An old report is cut to its own first byte, the report's; other old text is emptied, as a
  // run killed after the cut would otherwise leave its first byte.
  for (const bool helper : {false, true}) {
    for (const char first : {'A', 'x'}) {
      const std::string expected = first == 'A' ? "A" : "";
      std::ofstream(path, std::ios::binary) << first << std::string(1000, 'x');
      ReportFile file;
      ASSERT_TRUE(file.Open(path, helper, 'A'));
      if (!helper) {
        EXPECT_EQ(testing_support::ReadWholeFile(path), expected) << first;
      }
      ASSERT_TRUE(file.Ready());
      EXPECT_EQ(testing_support::ReadWholeFile(path), expected) << helper << first;
      ASSERT_TRUE(file.Close());
      EXPECT_EQ(testing_support::ReadWholeFile(path), "") << helper << first;
    }
  }
  ::unlink(path);
  ReportFile missing;
  EXPECT_FALSE(missing.Open("/tmp/no/such/directory/report.txt", true, 'A'));
  EXPECT_TRUE(missing.Write("nothing", 7));  // no file: discarded
  ReportFile full;
  ASSERT_TRUE(full.Open("/dev/full", true, 'A'));
  EXPECT_FALSE(full.Write("x", 1));
  EXPECT_FALSE(full.Close());
  ReportFile fullGathered;
  ASSERT_TRUE(fullGathered.Open("/dev/full", false, 'A'));
  const ReportFile::Piece piece{"x", 1};
  EXPECT_FALSE(fullGathered.WriteGathered({&piece, 1}));
  EXPECT_FALSE(fullGathered.Close());
}

// A worker's writer left with lines when its task throws hands nothing on as it goes: the
// buffer went back to the pool, and the search that failed is run again on one worker.
TEST(Output, WorkerWriterDroppedWithLinesHandsNothingOn) {
  struct Sink final : BufferSink {
    int takes = 0;
    void Take(TextBuffer&, std::size_t) override { ++takes; }
  } sink;
  {
    ReportWriter writer(sink, TextBuffer(4096), nullptr);
    writer.Write("{1, 2}\n");
    (void)writer.ReleaseBuffer();
  }
  EXPECT_EQ(sink.takes, 0);
}

TEST(Output, TaskOutOfMemoryOnAWorkerStopsTheSearchCleanly) {
  for (int round = 0; round < 20; ++round) {
    ReportWriter report(-1);
    SearchTuning tuning;
    tuning.workers = 2;
    tuning.splitEverywhere = true;
    ParallelSearch search(report, 2, tuning);
    const ParallelSearch::Outcome outcome = search.Run([](SearchContext& context) {
      context.report.Write("{1}\n");
      context.spawner->Spawn(context.report, [](SearchContext& inner) {
        inner.report.Write("{2}\n");
        throw std::bad_alloc();
      });
      context.report.Write("{3}\n");
    });
    EXPECT_TRUE(outcome.outOfMemory) << round;
  }
}

// Banked levels are written where they were handed out, among plain ones and the lines of
// the task that hands them out, whichever worker takes them and when. The room they hold
// comes back as they start: here at most two fit at a time, and two hundred are banked.
TEST(Output, BankedLevelsKeepTheirPlaceInTheReport) {
  constexpr std::size_t kHalfTheRoom = std::size_t{8} << 20;
  int banked = 0;
  std::string expected;
  const std::string text = CaptureReport([&](ReportWriter& report) {
    SearchTuning tuning;
    tuning.splitEverywhere = true;  // the workers start at once
    ParallelSearch search(report, 4, tuning);
    search.Run([&](SearchContext& context) {
      for (int level = 0; level < 300; ++level) {
        const std::string own = testing_support::Line({level}) + "\n";
        const std::string inside = testing_support::Line({level, level + 1000}) + "\n";
        context.report.Write(own);
        expected += own;
        const bool bank = level % 3 != 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bank && !context.spawner->MayBank(kHalfTheRoom) && std::chrono::steady_clock::now() < until) {
          std::this_thread::yield();
        }
        ASSERT_TRUE(!bank || context.spawner->MayBank(kHalfTheRoom)) << "room not given back, level " << level;
        context.spawner->Spawn(context.report, [inside](SearchContext& inner) {
          for (int i = 0; i < 3; ++i) inner.report.Write(inside);
        }, bank ? kHalfTheRoom : 0);
        banked += bank ? 1 : 0;
        expected += inside + inside + inside;
      }
    });
  });
  EXPECT_EQ(banked, 200);
  EXPECT_EQ(text, expected);
}

// Banked levels put the first walk ahead of the workers: the share of points done that the
// progress line shows stays with the levels that have started, not with the first walk.
TEST(Output, ProgressWaitsForBankedLevels) {
  struct Sink final : ProgressSink {
    std::atomic<int> done{-1};
    void Update(std::uint64_t, int pointsDone, int pointsTotal) override {
      if (pointsTotal > 0) done = pointsDone;
    }
  } sink;
  int shownAtTheEndOfTheWalk = -1;
  CaptureReport([&](ReportWriter& report) {
    report.SetProgress(&sink);
    SearchTuning tuning;
    tuning.splitEverywhere = true;  // the workers start at once
    ParallelSearch search(report, 3, tuning);
    std::atomic<bool> go{false};
    search.Run([&](SearchContext& context) {
      // Ten levels, each holding a worker until the walk is over: at most two start.
      for (int level = 0; level < 10; ++level) {
        context.report.TopLevelProgress(10 * level, 100);
        context.spawner->Spawn(context.report, [&go](SearchContext&) {
          while (!go) std::this_thread::yield();
        }, 1024);
      }
      context.report.TopLevelProgress(100, 100);
      shownAtTheEndOfTheWalk = sink.done;
      go = true;
    });
  });
  EXPECT_GE(shownAtTheEndOfTheWalk, 0);
  EXPECT_LE(shownAtTheEndOfTheWalk, 10);
}

// Where the file system takes blocks ahead of the text, those past its end are given back at
// the close: the file then holds only what its text needs, old report or new file.
TEST(ReportFile, GivesBackTheBlocksTakenAhead) {
  char path[] = "cliques-reserve-XXXXXX";  // in the build tree: /tmp may be a file system without them
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string text(std::size_t{12} << 20, 'A');  // blocks are taken once 8 MiB are written
  constexpr long long kSlack = 1 << 20;
  bool taken = false;
  for (const std::size_t oldBytes : {std::size_t{0}, std::size_t{5} << 20}) {
    std::ofstream(path, std::ios::binary) << std::string(oldBytes, 'A');
    ReportFile file;
    ASSERT_TRUE(file.Open(path, false, 'A'));
    constexpr std::size_t kPiece = std::size_t{3} << 20;
    for (std::size_t at = 0; at < text.size(); at += kPiece) ASSERT_TRUE(file.Write(text.data() + at, kPiece));
    struct stat during {};
    ASSERT_EQ(::stat(path, &during), 0);
    taken = taken || static_cast<long long>(during.st_blocks) * 512 > static_cast<long long>(text.size()) + kSlack;
    ASSERT_TRUE(file.Close());
    struct stat after {};
    ASSERT_EQ(::stat(path, &after), 0);
    EXPECT_EQ(after.st_size, static_cast<off_t>(text.size())) << oldBytes;
    EXPECT_LE(static_cast<long long>(after.st_blocks) * 512, static_cast<long long>(text.size()) + kSlack) << oldBytes;
    EXPECT_EQ(testing_support::ReadWholeFile(path), text) << oldBytes;
  }
  ::unlink(path);
  if (!taken) GTEST_SKIP() << "no blocks were taken ahead on this file system";
}

// Old text that cannot be emptied (a file sealed against shrinking) is a failure, as for an
// open that empties the file: at the open without a helper, at the close with one; the old
// text stays, and nothing written after it is reported as written.
TEST(ReportFile, OldTextThatCannotBeEmptiedFails) {
  for (const bool helper : {false, true}) {
    const int sealed = ::memfd_create("old-report", MFD_ALLOW_SEALING);
    ASSERT_GE(sealed, 0);
    ASSERT_EQ(::write(sealed, "old\n", 4), 4);
    ASSERT_EQ(::fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    const std::string path = "/proc/self/fd/" + std::to_string(sealed);
    ReportFile file;
    if (file.Open(path.c_str(), helper, 'n')) {
      EXPECT_TRUE(helper);
      (void)file.Write("new\n", 4);  // may be held, and fail only later
      EXPECT_FALSE(file.Close()) << helper;
    }
    char text[8] = {};
    EXPECT_EQ(::pread(sealed, text, sizeof text, 0), 4) << helper;
    EXPECT_EQ(std::string(text, 4), "old\n") << helper;
    ::close(sealed);
  }
}

}  // namespace
}  // namespace cliques
