#include "clique_search.h"

#include "form_choice.h"
#include "parallel_search.h"
#include "search_context.h"
#include "wide_walk.h"

namespace cliques {

namespace {

void SearchOnOneWorker(const Graph& graph, ReportWriter& report, const SearchTuning& tuning) {
  const std::uint64_t before = report.Lines();
  FormChooser chooser(tuning.adaptive);
  SearchContext context{report, chooser, tuning, nullptr};
  WalkGraph(graph, context, CurrentClique);
  CliqueCount += report.Lines() - before;
}

}  // namespace

void SearchCliques(const Graph& graph, ReportWriter& report, SearchTuning tuning) {
  if (graph.pointCount <= 0) return;
  if (tuning.workers <= 1) return SearchOnOneWorker(graph, report, tuning);
  ParallelSearch::Outcome outcome;
  {
    ParallelSearch parallel(report, tuning.workers, tuning);
    outcome = parallel.Run([&](SearchContext& context) { WalkGraph(graph, context, CurrentClique); });
  }
  if (!outcome.outOfMemory) {
    CliqueCount += outcome.lines;
    return;
  }
  // Memory ran out with several workers where one may well do: the search runs again from
  // the start on one, all that the workers took given back, writing only what is not in the
  // file yet. The lines are the same bytes in the same order, so the report is whole.
  CurrentClique.clear();
  report.SkipNext(outcome.written);
  SearchOnOneWorker(graph, report, tuning);
}

void SearchCliques(const Graph& graph, ReportWriter& report) { SearchCliques(graph, report, SearchTuning{}); }

}  // namespace cliques
