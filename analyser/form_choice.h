// Which way a level runs: walked pass by pass, or as ordered groups.
//
// The walk is cheapest where nearly every pivot's level it enters holds cliques (a complete
// multipartite graph, a sparse random one); where most hold none (dense random graphs, the
// circles of friends of real networks) it takes many times the steps of the ordered groups.
// Which it is shows only while walking, so a level is walked as a trial
// (ReportWriter::BeginTrial): given up, its lines dropped, as soon as it takes too many steps
// a line, and then run as ordered groups. After a failed trial the next levels go to the
// ordered groups at once, but now and then the walk is tried again. The report is the same
// either way.
#pragma once

#include <cstdint>

namespace cliques {

class FormChooser {
 public:
  // `adaptive` false: ordered groups first wherever they fit, never a trial of the walk.
  explicit FormChooser(bool adaptive = true) : adaptive_(adaptive) {}

  // Whether the next level is to be tried walking first.
  bool TryWalk() {
    if (!adaptive_) return false;
    if (walkWent_) return true;
    if (++sinceTrial_ < kRetryAfter) return false;
    sinceTrial_ = 0;
    return true;
  }
  void WalkWent(bool well) { walkWent_ = well; }

  // Steps a trial of the walk may take on a level of `points` points before its first lines.
  static std::uint64_t TrialAllowance(int points) { return 256 + 4 * static_cast<std::uint64_t>(points); }

 private:
  static constexpr int kRetryAfter = 32;

  bool adaptive_;
  bool walkWent_ = true;
  int sinceTrial_ = 0;
};

}  // namespace cliques
