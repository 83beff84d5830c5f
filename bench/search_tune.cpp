// search_tune: the analyser's search on one matrix file under a tuning given on the command
// line, for measuring how the ways of running levels compare. Reads FILE as `cliques` does,
// runs the search into OUT (a report body: the clique lines only) and prints the seconds the
// search took and the clique count to standard error.
//
// Usage: search_tune FILE OUT [--walk-only] [--ordered-bytes N] [--no-adapt] [--ordered-root]
//                    [--compact-words N] [--compact-live N] [--workers N] [--ahead-bytes N]

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <string>

#include "clique_output.h"
#include "clique_search.h"
#include "graph.h"
#include "matrix_reader.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: search_tune FILE OUT [--walk-only] [--ordered-bytes N] [--no-adapt] [--ordered-root] "
                         "[--compact-words N] [--compact-live N] [--workers N] [--ahead-bytes N]\n");
    return 2;
  }
  cliques::SearchTuning tuning;
  for (int i = 3; i < argc; ++i) {
    const std::string flag = argv[i];
    auto value = [&] {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "search_tune: %s needs a value\n", flag.c_str());
        std::exit(2);
      }
      return std::strtoull(argv[++i], nullptr, 10);
    };
    auto count = [&] {
      const unsigned long long n = value();
      if (n > static_cast<unsigned long long>(std::numeric_limits<int>::max())) {
        std::fprintf(stderr, "search_tune: %s takes at most %d\n", flag.c_str(), std::numeric_limits<int>::max());
        std::exit(2);
      }
      return static_cast<int>(n);
    };
    if (flag == "--walk-only") {
      tuning.orderedBytes = 0;
    } else if (flag == "--ordered-bytes") {
      tuning.orderedBytes = value();
    } else if (flag == "--no-adapt") {
      tuning.adaptive = false;
    } else if (flag == "--ordered-root") {
      tuning.orderedRoot = true;
    } else if (flag == "--compact-words") {
      tuning.compactWords = count();
    } else if (flag == "--compact-live") {
      tuning.compactLive = count();
    } else if (flag == "--workers") {
      tuning.workers = count();
    } else if (flag == "--ahead-bytes") {
      tuning.aheadBytes = value();
    } else {
      std::fprintf(stderr, "search_tune: unknown flag %s\n", flag.c_str());
      return 2;
    }
  }
  cliques::InputFile file;
  if (!file.Open(argv[1])) {
    std::fprintf(stderr, "search_tune: cannot open %s\n", argv[1]);
    return 1;
  }
  cliques::Graph graph;
  std::istream input(&file);
  if (cliques::ReadMatrix(graph, input) <= 0) {
    std::fprintf(stderr, "search_tune: %s is no matrix file\n", argv[1]);
    return 1;
  }
  file.Close();
  const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0664);
  if (fd < 0) {
    std::fprintf(stderr, "search_tune: cannot open %s\n", argv[2]);
    return 1;
  }
  cliques::ReportWriter report(fd);
  const auto start = std::chrono::steady_clock::now();
  cliques::SearchCliques(graph, report, tuning);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!report.Finish()) {
    std::fprintf(stderr, "search_tune: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(stderr, "search %.3f s, %llu cliques\n", seconds, static_cast<unsigned long long>(cliques::CliqueCount));
  return 0;
}
