// bench_read: times the matrix reader alone on one file, as `cliques` calls it, so that the
// reading of a graph whose search would take long can be measured on its own.
//
//   bench_read FILE [--reps K]
//
// The worker count comes from CLIQUES_THREADS, as in `cliques`. Prints on one line the point
// count the reader returned, the median and the fastest of K reads (each into a new graph),
// in seconds: points=N median=S min=S
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "graph.h"
#include "matrix_reader.h"
#include "workers.h"

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--reps") == 0)) {
    std::fprintf(stderr, "usage: bench_read FILE [--reps K]\n");
    return 2;
  }
  const int reps = argc == 4 ? std::max(1, std::atoi(argv[3])) : 1;
  const std::optional<int> setting = cliques::ParseWorkerSetting(std::getenv("CLIQUES_THREADS"));
  if (!setting) {
    std::fprintf(stderr, "bench_read: CLIQUES_THREADS must be a whole number from 1 to 1024\n");
    return 2;
  }
  cliques::ReadTuning tuning;
  tuning.workers = cliques::WorkerCount(*setting);
  std::vector<double> times;
  int points = 0;
  for (int rep = 0; rep < reps; ++rep) {
    cliques::InputFile file;
    if (!file.Open(argv[1])) {
      std::fprintf(stderr, "bench_read: cannot open %s\n", argv[1]);
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    cliques::Graph graph;
    points = cliques::ReadMatrixFile(graph, file, tuning);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("points=%d median=%.4f min=%.4f\n", points, times[times.size() / 2], times.front());
  return points > 0 ? 0 : 1;
}
