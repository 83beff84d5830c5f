#include "clique_search.h"

#include "form_choice.h"
#include "parallel_search.h"
#include "search_context.h"
#include "wide_walk.h"

namespace cliques {

void SearchCliques(const Graph& graph, ReportWriter& report, SearchTuning tuning) {
  if (graph.pointCount <= 0) return;
  if (tuning.workers <= 1) {
    const std::uint64_t before = report.Lines();
    FormChooser chooser(tuning.adaptive);
    SearchContext context{report, chooser, tuning, nullptr};
    WalkGraph(graph, context, CurrentClique);
    CliqueCount += report.Lines() - before;
    return;
  }
  ParallelSearch parallel(report, tuning.workers, tuning);
  CliqueCount += parallel.Run([&](SearchContext& context) { WalkGraph(graph, context, CurrentClique); });
}

void SearchCliques(const Graph& graph, ReportWriter& report) { SearchCliques(graph, report, SearchTuning{}); }

}  // namespace cliques
