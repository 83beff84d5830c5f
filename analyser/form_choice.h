// Which way a level runs: walked pass by pass, or as ordered groups.
//
// The walk is cheapest where nearly every pivot's level it enters holds cliques (a complete
// multipartite graph, a sparse random one); where most hold none (dense random graphs, the
// circles of friends of real networks) it takes many times the steps of the ordered groups.
// Which it is shows only while walking, so a level is walked as a trial
// (ReportWriter::BeginTrial): given up, its lines dropped, as soon as it takes too many steps
// a line, and then run as ordered groups. After a failed trial the next levels go to the
// ordered groups at once, but now and then the walk is tried again. After a run of trials
// that went well, levels no larger than the largest of them are walked without a trial
// (which holds lines back and so keeps a walk from handing out levels), but still tried now
// and then. The report is the same either way.
#pragma once

#include <algorithm>
#include <cstdint>

namespace cliques {

class FormChooser {
 public:
  // `adaptive` false: ordered groups first wherever they fit, never a trial of the walk.
  explicit FormChooser(bool adaptive = true) : adaptive_(adaptive) {}

  enum class Way { kGroups, kTrial, kWalk };

  // How the next level, of `points` points, is to run: as ordered groups, walked as a trial
  // first, or walked.
  Way Next(int points) {
    if (!adaptive_) return Way::kGroups;
    if (wentWell_ == 0) {
      if (++sinceTrial_ < kRetryAfter) return Way::kGroups;
      sinceTrial_ = 0;
      return Way::kTrial;
    }
    if (wentWell_ < kTrustAfter || points > trusted_ || ++sinceTrial_ >= kRecheckAfter) {
      sinceTrial_ = 0;
      return Way::kTrial;
    }
    return Way::kWalk;
  }
  void TrialWent(bool well, int points) {
    wentWell_ = well ? wentWell_ + 1 : 0;
    trusted_ = well ? std::max(trusted_, points) : 0;
  }

  // Steps a trial of the walk may take on a level of `points` points before its first lines.
  static std::uint64_t TrialAllowance(int points) { return 256 + 4 * static_cast<std::uint64_t>(points); }

 private:
  static constexpr int kRetryAfter = 32;    // levels in groups after a failed trial
  static constexpr int kTrustAfter = 2;     // trials in a row gone well
  static constexpr int kRecheckAfter = 64;  // levels walked between trials

  bool adaptive_;
  int wentWell_ = 1;  // trials in a row that went well (the first level is tried)
  int trusted_ = 0;   // the largest level among them
  int sinceTrial_ = 0;
};

}  // namespace cliques
