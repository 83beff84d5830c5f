#include "wide_groups.h"

#include <algorithm>
#include <bit>

#include "clique_estimate.h"
#include "clique_finder.h"
#include "compact_set.h"
#include "level.h"
#include "ordered_groups.h"

namespace cliques {
namespace {

constexpr int kCompactPoints = static_cast<int>(kMostCompactWords) * kWordBits;  // the largest compact space

bool Test(const Word* set, int point) { return TestBit(set, static_cast<std::size_t>(point)); }

}  // namespace

// The pivoting search of a wide level, keeping what it finds in the lists of its groups.
class WideGroups::Finder {
 public:
  Finder(WideGroups& groups, OrderedHold& hold, bool topLevel)
      : groups_(groups), width_(groups.width_), hold_(hold), topLevel_(topLevel) {}

  bool Run(const Word* points, const Word* outside) {
    Word* p = Sets(0);
    std::copy(points, points + width_, p);
    std::copy(outside, outside + width_, p + width_);
    if (CountSet(p, width_) > 0) Expand(p, p + width_, 0);
    return !stopped_;
  }

 private:
  const Word* Row(int point) const { return groups_.rows_ + static_cast<std::size_t>(point) * width_; }

  // Three sets of `width` words for the branch at `depth`: its p, its x, the branches.
  Word* Sets(std::size_t depth) {
    while (sets_.size() <= depth) sets_.push_back(std::make_unique<Word[]>(3 * width_));
    return sets_[depth].get();
  }

  // As CliqueFinder's Expand, on wide sets; `p` (not empty) and `x` are changed.
  void Expand(Word* p, Word* x, std::size_t depth) {
    groups_.report_.Tick();
    const int size = CountSet(p, width_);
    int together = 0;
    for (std::size_t w = 0; w < width_; ++w) together += std::popcount(p[w] | x[w]);
    if (together <= groups_.compactPoints_) {
      WithCompactWords(WordsFor(static_cast<std::size_t>(together)), [&](auto w) { ExpandCompact<decltype(w)::value>(p, x); });
      return;
    }
    std::size_t lo = 0;
    std::size_t hi = width_;
    while (p[lo] == 0) ++lo;
    while (p[hi - 1] == 0) --hi;
    auto degreeIn = [&](int point) { return CountIn(Row(point), p, lo, hi); };
    int pivot = -1;
    int best = -1;
    for (std::size_t w = 0; w < width_; ++w) {
      for (Word bits = x[w]; bits != 0; bits &= bits - 1) {
        const int point = static_cast<int>(w) * kWordBits + std::countr_zero(bits);
        const int degree = degreeIn(point);
        if (degree == size) return;
        if (degree > best) {
          best = degree;
          pivot = point;
        }
      }
    }
    for (std::size_t w = lo; w < hi && best < size - 1; ++w) {
      for (Word bits = p[w]; bits != 0; bits &= bits - 1) {
        const int point = static_cast<int>(w) * kWordBits + std::countr_zero(bits);
        const int degree = degreeIn(point);
        if (degree > best) {
          best = degree;
          pivot = point;
          if (best == size - 1) break;
        }
      }
    }
    Word* branches = Sets(depth) + 2 * width_;
    const Word* pivotRow = Row(pivot);
    int total = 0;
    for (std::size_t w = 0; w < width_; ++w) {
      branches[w] = p[w] & ~pivotRow[w];
      total += std::popcount(branches[w]);
    }
    Word* nextP = Sets(depth + 1);  // blocks never move, so `branches` stays valid
    Word* nextX = nextP + width_;
    int done = 0;
    for (std::size_t w = 0; w < width_; ++w) {
      for (Word bits = branches[w]; bits != 0; bits &= bits - 1) {
        const int point = static_cast<int>(w) * kWordBits + std::countr_zero(bits);
        const Word* row = Row(point);
        bool anyP = false;
        bool anyX = false;
        for (std::size_t v = 0; v < width_; ++v) {
          nextP[v] = p[v] & row[v];
          nextX[v] = x[v] & row[v];
          anyP |= nextP[v] != 0;
          anyX |= nextX[v] != 0;
        }
        chosen_.push_back(static_cast<std::uint16_t>(point));
        if (anyP) {
          Expand(nextP, nextX, depth + 1);
        } else if (!anyX) {
          Keep({});
        }
        chosen_.pop_back();
        if (stopped_) return;
        p[w] &= ~(Word{1} << (point % kWordBits));
        x[w] |= Word{1} << (point % kWordBits);
        if (topLevel_ && depth == 0) groups_.report_.TopLevelProgress(++done, total);
      }
    }
  }

  // Goes on in a compact space made of the points of p and x.
  template <std::size_t W>
  void ExpandCompact(const Word* p, const Word* x) {
    using Set = CompactSet<W>;
    members_.clear();
    for (std::size_t w = 0; w < width_; ++w) {
      for (Word bits = p[w] | x[w]; bits != 0; bits &= bits - 1) {
        const int point = static_cast<int>(w) * kWordBits + std::countr_zero(bits);
        groups_.rank_[static_cast<std::size_t>(point)] = static_cast<int>(members_.size());
        members_.push_back(point);
      }
    }
    std::vector<Set> rows(members_.size());
    Set localP{};
    Set localX{};
    for (std::size_t a = 0; a < members_.size(); ++a) {
      const int point = members_[a];
      const Word* row = Row(point);
      for (std::size_t w = 0; w < width_; ++w) {
        for (Word bits = row[w] & (p[w] | x[w]); bits != 0; bits &= bits - 1) {
          Add(rows[a], groups_.rank_[w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits))]);
        }
      }
      Add(Test(p, point) ? localP : localX, static_cast<int>(a));
    }
    for (const int point : members_) groups_.rank_[static_cast<std::size_t>(point)] = -1;
    // The chosen points are the same for every clique found here: sorted once.
    SortChosen();
    auto found = [&](const Set& clique) {
      extra_.clear();
      ForEach(clique, [&](int a) { extra_.push_back(static_cast<std::uint16_t>(members_[static_cast<std::size_t>(a)])); });
      return KeepSorted(extra_);
    };
    auto step = [&] { groups_.report_.Tick(); };
    CliqueFinder<W, decltype(found), decltype(step)> finder(rows.data(), found, step);
    if (!finder.Find(localP, localX, Set{})) stopped_ = true;
  }

  // Keeps the clique of the chosen points and `extra`; false (and stops) past the budget.
  bool Keep(std::span<const std::uint16_t> extra) {
    SortChosen();
    return KeepSorted(extra);
  }
  void SortChosen() {
    sortedChosen_.assign(chosen_.begin(), chosen_.end());
    std::sort(sortedChosen_.begin(), sortedChosen_.end());
  }
  // The same with the chosen points sorted already, into sortedChosen_.
  bool KeepSorted(std::span<const std::uint16_t> extra) {
    const std::size_t size = sortedChosen_.size() + extra.size();
    const std::size_t bytes = (groups_.points_.size() + size) * sizeof(std::uint16_t) +
                              (groups_.starts_.size() + 1) * 2 * sizeof(std::uint32_t);
    if (!hold_.Allow(bytes)) {
      stopped_ = true;
      return false;
    }
    // `extra` comes ascending and the chosen points are few: sorted apart, the two are merged.
    const std::size_t at = groups_.points_.size();
    groups_.points_.resize(at + size);
    std::merge(sortedChosen_.begin(), sortedChosen_.end(), extra.begin(), extra.end(),
               groups_.points_.begin() + static_cast<std::ptrdiff_t>(at));
    groups_.starts_.push_back(static_cast<std::uint32_t>(groups_.points_.size()));
    return true;
  }

  WideGroups& groups_;
  const std::size_t width_;
  OrderedHold& hold_;
  const bool topLevel_;
  bool stopped_ = false;
  std::vector<std::unique_ptr<Word[]>> sets_;
  std::vector<std::uint16_t> chosen_;
  std::vector<std::uint16_t> extra_;
  std::vector<std::uint16_t> sortedChosen_;
  std::vector<int> members_;
};

WideGroups::WideGroups(const Word* rows, std::size_t width, int size, int compactPoints, ReportWriter& report)
    : rows_(rows),
      width_(width),
      compactPoints_(std::min(compactPoints, kCompactPoints)),
      report_(report),
      rank_(static_cast<std::size_t>(size), -1) {}

bool WideGroups::Collect(const Word* points, const Word* outside, OrderedHold& hold, bool topLevel) {
  points_.clear();
  starts_.assign(1, 0);
  order_.clear();
  auto degrees = [&](auto&& take) {
    ForEachBit(points, 0, width_, [&](int point) { take(CountIn(rows_ + static_cast<std::size_t>(point) * width_, points, 0, width_)); });
  };
  // A clique takes two bytes a point and its start.
  auto bytesFor = [](int points) { return 2.0 * points + 2 * sizeof(std::uint32_t); };
  const Expected expected =
      ExpectedAgainst(CountSet(points, width_), degrees, CountSet(outside, width_), static_cast<double>(hold.MostIfExpected()), bytesFor);
  if (expected == Expected::kOver) return false;
  if (expected == Expected::kWithin) hold.Expect();
  Finder finder(*this, hold, topLevel);
  if (finder.Run(points, outside)) return true;
  points_.clear();
  starts_.assign(1, 0);
  return false;
}

void WideGroups::Write(const Word* points, const Emit& emit, bool topLevel) {
  const std::size_t count = starts_.size() - 1;
  if (count == 0) return;
  order_.resize(count);
  for (std::size_t i = 0; i < count; ++i) order_[i] = static_cast<std::uint32_t>(i);
  Replay(points, 0, count, emit, topLevel);
  FlushQueued(emit);
}

Word* WideGroups::Buffer(std::size_t depth) {
  while (buffers_.size() <= depth) buffers_.push_back(std::make_unique<Word[]>(4 * width_));
  return buffers_[depth].get();
}

bool WideGroups::Holds(std::uint32_t clique, int point) const {
  const std::uint16_t* first = points_.data() + starts_[clique];
  const std::uint16_t* last = points_.data() + starts_[clique + 1];
  return std::binary_search(first, last, static_cast<std::uint16_t>(point));
}

// The replay writes the cliques in another order than they were kept in, so each one's
// start and points lie in memory the writing has not touched for long: on a large level,
// a wait on memory for every line. The cliques queue instead: a clique's start is fetched
// as it joins, its first points four cliques later, and it is written four after that. Only
// the emit function writes to the report, so the lines keep their order.
void WideGroups::EmitClique(std::uint32_t clique, const Emit& emit) {
  constexpr std::size_t kLead = kQueue / 4;
  __builtin_prefetch(starts_.data() + clique);
  queue_[queueTail_++ % kQueue] = clique;
  if (queueTail_ - queueHead_ > kLead) __builtin_prefetch(points_.data() + starts_[queue_[(queueTail_ - kLead - 1) % kQueue]]);
  if (queueTail_ - queueHead_ > 2 * kLead) EmitNow(queue_[queueHead_++ % kQueue], emit);
}

void WideGroups::FlushQueued(const Emit& emit) {
  while (queueHead_ != queueTail_) EmitNow(queue_[queueHead_++ % kQueue], emit);
}

void WideGroups::EmitNow(std::uint32_t clique, const Emit& emit) const {
  emit(std::span<const std::uint16_t>(points_.data() + starts_[clique], starts_[clique + 1] - starts_[clique]));
}

// As OrderedGroups' replay, on wide sets; order_[lo, hi) are the level's cliques.
void WideGroups::Replay(const Word* points, std::size_t lo, std::size_t hi, const Emit& emit, bool topLevel) {
  const int total = CountSet(points, width_);
  if (total <= compactPoints_) {
    WithCompactWords(WordsFor(static_cast<std::size_t>(total)), [&](auto w) { ReplayCompact<decltype(w)::value>(points, lo, hi, emit); });
    return;
  }
  Word* live = Buffer(replayDepth_);  // blocks never move, so deeper levels leave these valid
  Word* next = live + width_;
  Word* scratch = live + 2 * width_;
  std::copy(points, points + width_, live);
  auto gather = [&](std::size_t from, auto&& in) {
    std::size_t to = from;
    for (std::size_t i = from; i < hi; ++i) {
      if (in(order_[i])) std::swap(order_[i], order_[to++]);
    }
    return to;
  };
  std::size_t left = lo;
  bool first = true;
  for (;;) {
    if (hi - left <= 1 || report_.Stopped()) {
      if (hi - left == 1 && !report_.Stopped()) EmitClique(order_[left], emit);
      return;
    }
    report_.Tick();
    const int count = CountSet(live, width_);
    if (topLevel) report_.TopLevelProgress(total - count, total);
    Word* isolated = scratch;
    std::fill(isolated, isolated + width_, Word{0});
    const LevelLook look = LookAtLevel(rows_, width_, live, count, [&](int point, int degree) {
      if (degree == 0) SetBit(isolated, static_cast<std::size_t>(point));
      return first;
    });
    if (first && CountSet(isolated, width_) > 0) {
      for (std::size_t w = 0; w < width_; ++w) live[w] &= ~isolated[w];
      auto isolatedPoint = [&](std::uint32_t clique) {
        for (std::uint32_t at = starts_[clique]; at < starts_[clique + 1]; ++at) {
          if (Test(isolated, points_[at])) return static_cast<int>(points_[at]);
        }
        return -1;
      };
      left = gather(left, [&](std::uint32_t clique) { return isolatedPoint(clique) >= 0; });
      std::sort(order_.begin() + static_cast<std::ptrdiff_t>(lo), order_.begin() + static_cast<std::ptrdiff_t>(left),
                [&](std::uint32_t a, std::uint32_t b) { return isolatedPoint(a) < isolatedPoint(b); });
      for (std::size_t i = lo; i < left; ++i) EmitClique(order_[i], emit);
      if (hi - left <= 1) continue;
      if (look.degree <= 0) return;  // never: every other clique holds an edge of the level
    }
    first = false;
    const int pivot = look.pivot;
    const Word* pivotRow = rows_ + static_cast<std::size_t>(pivot) * width_;
    for (std::size_t w = 0; w < width_; ++w) next[w] = pivotRow[w] & live[w];
    const std::size_t start = left;
    left = gather(left, [&](std::uint32_t clique) { return Holds(clique, pivot); });
    if (left - start == 1) {
      EmitClique(order_[start], emit);
    } else if (left - start > 1) {
      ++replayDepth_;
      Replay(next, start, left, emit, false);
      --replayDepth_;
    }
    if (hi - left <= 1) continue;
    Retire(rows_, width_, live, pivot, next, scratch);
  }
}

// A level that fits a compact space: its points are re-indexed, its cliques turned into
// sets of them, and the compact ordered groups replay it.
template <std::size_t W>
void WideGroups::ReplayCompact(const Word* points, std::size_t lo, std::size_t hi, const Emit& emit) {
  using Set = CompactSet<W>;
  std::vector<int> members;
  for (std::size_t w = 0; w < width_; ++w) {
    for (Word bits = points[w]; bits != 0; bits &= bits - 1) {
      const int point = static_cast<int>(w) * kWordBits + std::countr_zero(bits);
      rank_[static_cast<std::size_t>(point)] = static_cast<int>(members.size());
      members.push_back(point);
    }
  }
  std::vector<Set> rows(members.size());
  Set all{};
  for (std::size_t a = 0; a < members.size(); ++a) {
    const Word* row = rows_ + static_cast<std::size_t>(members[a]) * width_;
    for (std::size_t w = 0; w < width_; ++w) {
      for (Word bits = row[w] & points[w]; bits != 0; bits &= bits - 1) {
        Add(rows[a], rank_[w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits))]);
      }
    }
    Add(all, static_cast<int>(a));
  }
  OrderedGroups<W> groups(rows.data(), report_);
  groups.Reserve(hi - lo, true);
  for (std::size_t i = lo; i < hi; ++i) {
    const std::uint32_t clique = order_[i];
    Set set{};
    for (std::uint32_t at = starts_[clique]; at < starts_[clique + 1]; ++at) {
      const int rank = rank_[points_[at]];
      if (rank >= 0) Add(set, rank);
    }
    groups.Keep(set, clique);
  }
  for (const int point : members) rank_[static_cast<std::size_t>(point)] = -1;
  groups.Write(all, [&](std::uint32_t clique) { EmitClique(clique, emit); });
}

}  // namespace cliques
