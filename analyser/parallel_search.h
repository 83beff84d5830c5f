// The search on several workers, with the report exactly as one worker writes it.
//
// The walk hands out the levels it finds (search_context.h) while other workers wait for
// work; each level handed out writes into a segment of its own, inserted into the report at
// the place where the walk stood, so the segments in list order are the report. One writer
// thread writes the segments in that order as they fill; lines made ahead of it are held in
// memory within a fixed budget. A worker whose lines are ahead when the budget is full (three
// quarters of it, for one far ahead of the writer) turns to handed-out levels that come
// before its own in the report (running them on top of its own work), or waits; the level
// the writer waits for is never held up, so the budget holds and nothing deadlocks.
//
// Workers start only once the search has run a little while, so a short run costs nothing
// more than on one worker; until then the first worker writes straight to the file.
#pragma once

#include <cstdint>
#include <memory>

#include "clique_output.h"
#include "clique_search.h"
#include "search_context.h"

namespace cliques {

class ParallelSearch {
 public:
  // Up to `workers` workers (the calling thread is one), writing through `report`, which
  // owns the file and has the report head in its buffer. `tuning` must outlive this.
  ParallelSearch(ReportWriter& report, int workers, const SearchTuning& tuning);
  ~ParallelSearch();
  ParallelSearch(const ParallelSearch&) = delete;
  ParallelSearch& operator=(const ParallelSearch&) = delete;

  struct Outcome {
    std::uint64_t lines = 0;  // clique lines written
    // Memory ran out on some worker: the search stopped, and the first `written` bytes of its
    // lines are in the file; the rest is still to be written.
    bool outOfMemory = false;
    std::uint64_t written = 0;
  };

  // Runs `root` on the calling thread with `report` and every level handed out on some
  // worker, and returns when all are done and written. A failed write shows in `report`.
  // Memory running out on the calling thread before any other worker started is thrown on.
  Outcome Run(const Task& root);

 private:
  class Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace cliques
