// Which way a level runs: as ordered groups, or walked pass by pass.
//
// The walk pays for every pivot's level it enters, the ones that hold no clique included;
// the ordered groups pay for a pivoting search first, which skips those. Where levels almost
// never turn out empty (a complete multipartite graph, say), the search is pure overhead, so
// the choice follows experience: the share of pivots' levels lately seen empty, whichever
// way they ran. The report is the same either way.
#pragma once

#include <cstdint>

namespace cliques {

class FormChooser {
 public:
  // `adaptive` false: ordered groups wherever they fit, whatever experience says.
  explicit FormChooser(bool adaptive = true) : adaptive_(adaptive) {}

  bool PreferGroups() const { return !adaptive_ || emptyShare_ >= kThreshold; }

  // A pivot's level turned out to hold a clique, or none.
  void Saw(bool empty) { emptyShare_ += ((empty ? kOne : 0) - emptyShare_) >> kMemory; }

 private:
  static constexpr std::int32_t kOne = 1 << 16;
  static constexpr std::int32_t kThreshold = kOne / 25;  // 4 % of levels empty
  static constexpr int kMemory = 5;                      // about the last 32 levels count
  bool adaptive_;
  std::int32_t emptyShare_ = kOne;
};

}  // namespace cliques
