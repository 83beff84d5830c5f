// Which way a level runs: walked pass by pass, or as ordered groups.
//
// The walk is cheapest where nearly every pivot's level it enters holds cliques (a complete
// multipartite graph, a sparse random one); where most hold none (dense random graphs, the
// circles of friends of real networks) it takes many times the steps of the ordered groups,
// and that may show only well into a level. So a walked level is watched: once it has taken
// too many steps for the lines it wrote, the rest of it, the live points after the passes
// so far, goes to the ordered groups, which find the cliques left and replay the level's
// passes on from there. Nothing written is undone, nothing is written twice. After a walk
// has been given up so, the next levels go to the ordered groups at once, but now and then
// the walk is tried again. The report is the same either way.
#pragma once

#include <cstdint>

#include "clique_output.h"

namespace cliques {

class FormChooser {
 public:
  // `adaptive` false: ordered groups first wherever they fit.
  explicit FormChooser(bool adaptive = true) : adaptive_(adaptive) {}

  // Whether the next level is to be walked first.
  bool Walk() {
    if (!adaptive_) return false;
    if (walkWent_) return true;
    if (++sinceWalk_ < kRetryAfter) return false;
    sinceWalk_ = 0;
    return true;
  }
  // A walked level was given up to the ordered groups, or ran to its end.
  void WalkWent(bool well) { walkWent_ = well; }

 private:
  static constexpr int kRetryAfter = 32;  // levels in groups after a walk was given up

  bool adaptive_;
  bool walkWent_ = true;
  int sinceWalk_ = 0;
};

// Watches a walked level: the steps (ReportWriter::Tick) taken and lines written since it
// began, it and all below it that ran on this writer.
class WalkWatch {
 public:
  WalkWatch(const ReportWriter& report, int points)
      : report_(report), steps_(report.Steps()), lines_(report.Lines()), allowance_(256 + 4 * static_cast<std::uint64_t>(points)) {}

  // More steps than a few a line, beyond a start the size of the level: the walk wastes.
  bool Wasteful() const { return report_.Steps() - steps_ > allowance_ + kStepsPerLine * (report_.Lines() - lines_); }

 private:
  static constexpr std::uint64_t kStepsPerLine = 5;

  const ReportWriter& report_;
  const std::uint64_t steps_;
  const std::uint64_t lines_;
  const std::uint64_t allowance_;
};

}  // namespace cliques
