// Helpers shared by the analyser suites: build a graph from a 0/1 matrix and run the search.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "clique_output.h"
#include "clique_search.h"
#include "graph.h"
#include "matrix_reader.h"

namespace cliques::testing_support {

using Matrix = std::vector<std::vector<int>>;

inline std::string Conventional(const Matrix& m) {
  std::string text = std::to_string(m.size()) + "\n" + std::to_string(m.size()) + "\n";
  for (const auto& row : m) {
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k > 0) text += ' ';
      text += static_cast<char>('0' + row[k]);
    }
    text += '\n';
  }
  return text;
}

// Matrix of n points with the given 1-based edges.
inline Matrix FromEdges(int n, const std::vector<std::pair<int, int>>& edges) {
  Matrix m(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(n)));
  for (auto [a, b] : edges) {
    m[static_cast<std::size_t>(a - 1)][static_cast<std::size_t>(b - 1)] = 1;
    m[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(a - 1)] = 1;
  }
  return m;
}

// The whole text of the file at `path`.
inline std::string ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes through a real file so that the report writer runs exactly as in the program.
inline std::string CaptureReport(const std::function<void(ReportWriter&)>& write) {
  char path[] = "/tmp/cliques-test-XXXXXX";
  const int fd = ::mkstemp(path);
  {
    ReportWriter report(fd);
    write(report);
    report.Finish();
  }
  std::string text = ReadWholeFile(path);
  ::unlink(path);
  return text;
}

struct SearchResult {
  std::vector<std::string> lines;
  std::uint64_t count = 0;
};

// Runs the search on `m` from a clean global state and returns its clique lines in order.
inline SearchResult Search(const Matrix& m, SearchTuning tuning = {}) {
  Graph graph;
  std::istringstream input(Conventional(m));
  if (ReadMatrix(graph, input) <= 0) std::abort();
  CliqueCount = 0;
  CurrentClique.clear();
  const std::string text = CaptureReport([&](ReportWriter& report) { SearchCliques(graph, report, tuning); });
  SearchResult result;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
  result.count = CliqueCount;
  return result;
}

inline std::string Line(const std::vector<int>& points) {
  std::string line = "{";
  for (std::size_t i = 0; i < points.size(); ++i) line += (i ? ", " : "") + std::to_string(points[i]);
  return line + "}";
}

}  // namespace cliques::testing_support
