#include "clique_search.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

namespace cliques {
namespace {

// A stack of word buffers for the bit sets of the levels on the current path. Blocks are
// never moved, so pointers stay valid, and they are kept for reuse when levels end.
class WordStack {
 public:
  struct Mark {
    std::size_t block;
    std::size_t used;
  };

  Mark Position() const { return {block_, used_}; }
  void Release(Mark mark) {
    block_ = mark.block;
    used_ = mark.used;
  }
  Word* Take(std::size_t words) {
    if (blocks_.empty() || used_ + words > blocks_[block_].size) {
      const std::size_t next = blocks_.empty() ? 0 : block_ + 1;
      if (next == blocks_.size()) blocks_.push_back({});
      Block& block = blocks_[next];
      if (block.size < words) {
        block.size = std::max(words, kBlockWords);
        block.words.reset(new Word[block.size]);
      }
      block_ = next;
      used_ = 0;
    }
    Word* taken = blocks_[block_].words.get() + used_;
    used_ += words;
    return taken;
  }

 private:
  static constexpr std::size_t kBlockWords = std::size_t{1} << 18;
  struct Block {
    std::unique_ptr<Word[]> words;
    std::size_t size = 0;
  };
  std::vector<Block> blocks_;
  std::size_t block_ = 0;
  std::size_t used_ = 0;
};

// The rows that a run of levels works on: the input graph itself, or, once a level is small
// enough, a re-indexed copy of just its points and of the out-of-play points that can still
// extend its candidates, so that rows shrink to a few words.
struct Context {
  const Word* rows = nullptr;
  std::size_t width = 0;                 // words per row
  int size = 0;                          // points of this context
  std::vector<std::int16_t> labels;      // local index to input number; empty: index + 1
  std::vector<std::int32_t> degrees;     // live degrees of the level that works here now
  std::vector<std::int32_t> losses;      // all zero between passes; see Pass
  std::vector<Word> ownedRows;

  const Word* Row(int point) const { return rows + static_cast<std::size_t>(point) * width; }
  std::int16_t Label(int point) const {
    return labels.empty() ? static_cast<std::int16_t>(point + 1) : labels[static_cast<std::size_t>(point)];
  }
};

struct Frame {
  Word* live;                 // live points of this level
  Word* common;               // points connected to every point of the current clique
  std::size_t lo;             // words [lo, hi) hold every live point
  std::size_t hi;
  int liveCount;
  std::int64_t degreeSum;     // sum of live degrees: complete exactly when it is n(n - 1)
  int pivot = -1;             // pivot whose level runs above this one
  int cliqueEntries = 0;      // entries of CurrentClique that this level put there
  bool childOwnsContext = false;
  bool recount = false;       // saved degrees did not fit; recount them on return
  std::size_t savedAt = 0;    // where this level's saved degrees start
  WordStack::Mark mark{};     // arena position before this level's sets
};

// Saved degrees beyond this many entries are recounted instead of kept (bounds memory on
// graphs that nest deep while keeping many live points at each level).
constexpr std::size_t kSavedDegreeLimit = std::size_t{8} << 20;
// Largest level, counted with its extending points, that is re-indexed into its own rows.
constexpr int kLocalLimit = 2048;

class Search {
 public:
  Search(const Graph& graph, ReportWriter& report) : graph_(graph), report_(report) {}

  void Run() {
    if (graph_.pointCount <= 0) return;
    auto top = std::make_unique<Context>();
    top->rows = graph_.connections.data();
    top->width = graph_.rowWords;
    top->size = graph_.pointCount;
    top->degrees.assign(graph_.degrees.begin(), graph_.degrees.end());
    top->losses.assign(graph_.degrees.size(), 0);
    contexts_.push_back(std::move(top));
    Prepare(*contexts_.back());

    Context& context = *contexts_.back();
    Frame frame{};
    frame.mark = arena_.Position();
    frame.live = arena_.Take(context.width);
    frame.common = arena_.Take(context.width);
    std::fill(frame.live, frame.live + context.width, Word{0});
    std::fill(frame.common, frame.common + context.width, Word{0});
    frame.liveCount = 0;
    frame.degreeSum = 0;
    for (int point = 0; point < context.size; ++point) {
      SetBit(frame.common, static_cast<std::size_t>(point));
      if (context.degrees[static_cast<std::size_t>(point)] > 0) {
        SetBit(frame.live, static_cast<std::size_t>(point));
        ++frame.liveCount;
        frame.degreeSum += context.degrees[static_cast<std::size_t>(point)];
      }
    }
    frame.lo = 0;
    frame.hi = context.width;
    Shrink(frame);
    frames_.push_back(frame);
    Loop();
  }

 private:
  Context& Current() { return *contexts_.back(); }

  void Prepare(const Context& context) {
    scratch_.resize(std::max(scratch_.size(), context.width));
    covered_.resize(std::max(covered_.size(), context.width), Word{0});
  }

  static void Shrink(Frame& frame) {
    while (frame.lo < frame.hi && frame.live[frame.lo] == 0) ++frame.lo;
    while (frame.hi > frame.lo && frame.live[frame.hi - 1] == 0) --frame.hi;
  }

  void Loop() {
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.pivot >= 0) Resume(frame);
      if (report_.Failed()) return;
      if (frame.liveCount == 0) {
        Pop();
      } else if (frame.degreeSum == static_cast<std::int64_t>(frame.liveCount) * (frame.liveCount - 1)) {
        EmitRemainder(frame);
        Pop();
      } else if (frame.cliqueEntries > 0 && Dominated(frame)) {
        Pop();
      } else {
        Pass();
      }
    }
  }

  void Pop() {
    const Frame& frame = frames_.back();
    CurrentClique.resize(CurrentClique.size() - static_cast<std::size_t>(frame.cliqueEntries));
    arena_.Release(frame.mark);
    frames_.pop_back();
    if (!frames_.empty() && frames_.back().childOwnsContext) contexts_.pop_back();
  }

  // Puts back the degrees that the level above overwrote in the points they share.
  void Resume(Frame& frame) {
    const int pivot = frame.pivot;
    frame.pivot = -1;
    if (frame.childOwnsContext) {
      frame.childOwnsContext = false;
      return;
    }
    Context& context = Current();
    const Word* pivotRow = context.Row(pivot);
    std::size_t at = frame.savedAt;
    for (std::size_t w = frame.lo; w < frame.hi; ++w) {
      for (Word bits = frame.live[w] & pivotRow[w]; bits != 0; bits &= bits - 1) {
        const int point = static_cast<int>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
        if (frame.recount) {
          context.degrees[static_cast<std::size_t>(point)] = CountIn(context.Row(point), frame.live, frame.lo, frame.hi);
        } else {
          context.degrees[static_cast<std::size_t>(point)] = saved_[at++];
        }
      }
    }
    saved_.resize(frame.savedAt);
    frame.recount = false;
  }

  static int CountIn(const Word* row, const Word* set, std::size_t lo, std::size_t hi) {
    int count = 0;
    for (std::size_t w = lo; w < hi; ++w) count += std::popcount(row[w] & set[w]);
    return count;
  }

  int ChoosePivot(const Frame& frame) {
    const Context& context = Current();
    // No degree exceeds liveCount - 1, so the first point that has it is the pivot.
    const int ceiling = frame.liveCount - 1;
    int pivot = -1;
    int best = 0;
    for (std::size_t w = frame.lo; w < frame.hi; ++w) {
      for (Word bits = frame.live[w]; bits != 0; bits &= bits - 1) {
        const int point = static_cast<int>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
        const int degree = context.degrees[static_cast<std::size_t>(point)];
        if (degree > best) {
          if (degree == ceiling) return point;
          best = degree;
          pivot = point;
        }
      }
    }
    return pivot;
  }

  // True if an out-of-play point of the common neighbourhood is connected to every live
  // point: then no candidate below this level can be maximal.
  bool Dominated(const Frame& frame) {
    const Context& context = Current();
    for (std::size_t w = 0; w < context.width; ++w) {
      for (Word bits = frame.common[w] & ~frame.live[w]; bits != 0; bits &= bits - 1) {
        const int outside = static_cast<int>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
        if (Covers(context.Row(outside), frame.live, frame.lo, frame.hi)) return true;
      }
    }
    return false;
  }

  static bool Covers(const Word* row, const Word* set, std::size_t lo, std::size_t hi) {
    for (std::size_t w = lo; w < hi; ++w) {
      if ((set[w] & ~row[w]) != 0) return false;
    }
    return true;
  }

  // One pivot pass: choose the pivot, form its level, retire it and the neighbours it
  // covers, then enter its level unless nothing there can be maximal.
  void Pass() {
    Frame* frame = &frames_.back();
    Context& context = Current();
    const std::size_t width = context.width;
    const int pivot = ChoosePivot(*frame);
    const Word* pivotRow = context.Row(pivot);
    std::vector<std::int32_t>& degrees = context.degrees;

    const WordStack::Mark mark = arena_.Position();
    Word* next = arena_.Take(width);
    Word* common = arena_.Take(width);
    std::fill(next, next + width, Word{0});
    std::size_t lo = frame->hi;
    std::size_t hi = frame->lo;
    int nextCount = 0;
    for (std::size_t w = frame->lo; w < frame->hi; ++w) {
      next[w] = pivotRow[w] & frame->live[w];
      if (next[w] != 0) {
        lo = std::min(lo, w);
        hi = w + 1;
        nextCount += std::popcount(next[w]);
      }
    }

    // Retire the pivot.
    ClearBit(frame->live, static_cast<std::size_t>(pivot));
    --frame->liveCount;
    frame->degreeSum -= 2 * static_cast<std::int64_t>(nextCount);
    ForEachBit(next, lo, hi, [&](int point) { --degrees[static_cast<std::size_t>(point)]; });

    // Degrees inside the new level, and the neighbours that the pivot covers: those whose
    // remaining live neighbours all lie in the new level.
    nextDegrees_.clear();
    bool anyCovered = false;
    const int missed = frame->liveCount - nextCount;  // live points that the pivot misses
    if (missed < nextCount) {
      // Cheaper from the other side: a point of the new level loses, against its degree
      // here, exactly its neighbours among the missed points.
      std::vector<std::int32_t>& losses = context.losses;
      for (std::size_t w = frame->lo; w < frame->hi; ++w) {
        for (Word bits = frame->live[w] & ~next[w]; bits != 0; bits &= bits - 1) {
          const Word* row = context.Row(static_cast<int>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits))));
          for (std::size_t v = lo; v < hi; ++v) {
            for (Word hit = row[v] & next[v]; hit != 0; hit &= hit - 1) {
              ++losses[v * kWordBits + static_cast<std::size_t>(std::countr_zero(hit))];
            }
          }
        }
      }
      ForEachBit(next, lo, hi, [&](int point) {
        const auto at = static_cast<std::size_t>(point);
        nextDegrees_.push_back(degrees[at] - losses[at]);
        if (losses[at] == 0) {
          SetBit(covered_.data(), at);
          anyCovered = true;
        }
        losses[at] = 0;
      });
    } else {
      ForEachBit(next, lo, hi, [&](int point) {
        const int inside = CountIn(context.Row(point), next, lo, hi);
        nextDegrees_.push_back(inside);
        if (inside == degrees[static_cast<std::size_t>(point)]) {
          SetBit(covered_.data(), static_cast<std::size_t>(point));
          anyCovered = true;
        }
      });
    }
    if (anyCovered) Retire(*frame, context);

    for (std::size_t w = 0; w < width; ++w) common[w] = frame->common[w] & pivotRow[w];
    if (nextCount > 0 && ExtendedByOutsider(context, common, next, lo, hi)) {
      arena_.Release(mark);
      return;
    }

    CurrentClique.push_back(context.Label(pivot));
    Frame child{};
    child.mark = mark;
    child.cliqueEntries = 1;
    if (Localize(context, next, common, lo, hi, nextCount, child)) {
      frame->pivot = pivot;
      frame->childOwnsContext = true;
    } else if (frame->liveCount == 0) {
      // Nothing is left at this level once the new one returns, so the new level takes
      // this level's place: deep nesting then costs no memory per level.
      std::copy(next + lo, next + hi, frame->live + lo);
      std::copy(common, common + width, frame->common);
      std::size_t t = 0;
      ForEachBit(next, lo, hi, [&](int point) { degrees[static_cast<std::size_t>(point)] = nextDegrees_[t++]; });
      arena_.Release(mark);
      frame->lo = lo;
      frame->hi = hi;
      frame->cliqueEntries += 1;
      Enter(*frame);
      return;
    } else {
      frame->pivot = pivot;
      SaveDegrees(*frame, context, pivotRow);
      std::size_t t = 0;
      ForEachBit(next, lo, hi, [&](int point) { degrees[static_cast<std::size_t>(point)] = nextDegrees_[t++]; });
      child.live = next;
      child.common = common;
      child.lo = lo;
      child.hi = hi;
    }
    Enter(child);
    frames_.push_back(child);
  }

  // Takes the covered points out of play and lowers the degrees of their live neighbours.
  void Retire(Frame& frame, Context& context) {
    std::vector<std::int32_t>& degrees = context.degrees;
    for (std::size_t w = frame.lo; w < frame.hi; ++w) frame.live[w] &= ~covered_[w];
    ForEachBit(covered_.data(), frame.lo, frame.hi, [&](int point) {
      --frame.liveCount;
      frame.degreeSum -= degrees[static_cast<std::size_t>(point)];
    });
    std::size_t coveredCount = 0;
    for (std::size_t w = frame.lo; w < frame.hi; ++w) coveredCount += static_cast<std::size_t>(std::popcount(covered_[w]));
    if (static_cast<std::size_t>(frame.liveCount) < coveredCount) {
      // Fewer points stay than leave: count each staying point's losses in one pass.
      for (std::size_t w = frame.lo; w < frame.hi; ++w) {
        for (Word bits = frame.live[w]; bits != 0; bits &= bits - 1) {
          const int point = static_cast<int>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
          const int lost = CountIn(context.Row(point), covered_.data(), frame.lo, frame.hi);
          frame.degreeSum -= lost;
          if ((degrees[static_cast<std::size_t>(point)] -= lost) == 0) {
            ClearBit(frame.live, static_cast<std::size_t>(point));
            --frame.liveCount;
          }
        }
      }
    } else {
      ForEachBit(covered_.data(), frame.lo, frame.hi, [&](int point) {
        const Word* row = context.Row(point);
        for (std::size_t w = frame.lo; w < frame.hi; ++w) {
          for (Word bits = row[w] & frame.live[w]; bits != 0; bits &= bits - 1) {
            const int neighbour = static_cast<int>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
            --frame.degreeSum;
            if (--degrees[static_cast<std::size_t>(neighbour)] == 0) {
              ClearBit(frame.live, static_cast<std::size_t>(neighbour));
              --frame.liveCount;
            }
          }
        }
      });
    }
    std::fill(covered_.begin() + static_cast<std::ptrdiff_t>(frame.lo), covered_.begin() + static_cast<std::ptrdiff_t>(frame.hi), Word{0});
    Shrink(frame);
  }

  // True if an out-of-play point of `common` is connected to every point of `next`.
  static bool ExtendedByOutsider(const Context& context, const Word* common, const Word* next, std::size_t lo, std::size_t hi) {
    for (std::size_t w = 0; w < context.width; ++w) {
      for (Word bits = common[w] & ~next[w]; bits != 0; bits &= bits - 1) {
        const int outside = static_cast<int>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
        if (Covers(context.Row(outside), next, lo, hi)) return true;
      }
    }
    return false;
  }

  // Keeps the degrees of the points that stay live here and that the level above reuses.
  void SaveDegrees(Frame& frame, const Context& context, const Word* pivotRow) {
    frame.savedAt = saved_.size();
    std::size_t shared = 0;
    for (std::size_t w = frame.lo; w < frame.hi; ++w) shared += static_cast<std::size_t>(std::popcount(frame.live[w] & pivotRow[w]));
    frame.recount = saved_.size() + shared > kSavedDegreeLimit;
    if (frame.recount) return;
    for (std::size_t w = frame.lo; w < frame.hi; ++w) {
      for (Word bits = frame.live[w] & pivotRow[w]; bits != 0; bits &= bits - 1) {
        const int point = static_cast<int>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
        saved_.push_back(context.degrees[static_cast<std::size_t>(point)]);
      }
    }
  }

  // Re-indexes a small level into rows of its own: its points first, in their order, then
  // the points of `common` outside it that still touch it. False if it would not pay.
  bool Localize(const Context& context, const Word* next, const Word* common, std::size_t lo, std::size_t hi,
                int nextCount, Frame& child) {
    if (nextCount > kLocalLimit) return false;
    members_.clear();
    ForEachBit(next, lo, hi, [&](int point) { members_.push_back(point); });
    for (std::size_t w = 0; w < context.width && static_cast<int>(members_.size()) <= kLocalLimit; ++w) {
      for (Word bits = common[w] & ~next[w]; bits != 0; bits &= bits - 1) {
        const int outside = static_cast<int>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
        if (CountIn(context.Row(outside), next, lo, hi) > 0) members_.push_back(outside);
      }
    }
    const int size = static_cast<int>(members_.size());
    const std::size_t width = WordsFor(static_cast<std::size_t>(size));
    if (size > kLocalLimit || 2 * width > context.width) return false;

    auto local = std::make_unique<Context>();
    local->width = width;
    local->size = size;
    local->ownedRows.assign(width * static_cast<std::size_t>(size), Word{0});
    local->labels.resize(static_cast<std::size_t>(size));
    local->degrees.assign(static_cast<std::size_t>(size), 0);
    local->losses.assign(static_cast<std::size_t>(size), 0);
    for (int a = 0; a < size; ++a) {
      const Word* row = context.Row(members_[static_cast<std::size_t>(a)]);
      Word* localRow = local->ownedRows.data() + static_cast<std::size_t>(a) * width;
      for (int b = 0; b < size; ++b) {
        if (TestBit(row, static_cast<std::size_t>(members_[static_cast<std::size_t>(b)]))) SetBit(localRow, static_cast<std::size_t>(b));
      }
      local->labels[static_cast<std::size_t>(a)] = context.Label(members_[static_cast<std::size_t>(a)]);
    }
    for (int t = 0; t < nextCount; ++t) local->degrees[static_cast<std::size_t>(t)] = nextDegrees_[static_cast<std::size_t>(t)];
    local->rows = local->ownedRows.data();

    child.live = arena_.Take(width);
    child.common = arena_.Take(width);
    std::fill(child.live, child.live + width, Word{0});
    std::fill(child.common, child.common + width, Word{0});
    for (int a = 0; a < size; ++a) SetBit(child.common, static_cast<std::size_t>(a));
    for (int t = 0; t < nextCount; ++t) SetBit(child.live, static_cast<std::size_t>(t));
    child.lo = 0;
    child.hi = width;
    Prepare(*local);
    contexts_.push_back(std::move(local));
    return true;
  }

  // Starts a level: its points without a neighbour inside it are candidates at once (in
  // index order); the others are its live points.
  void Enter(Frame& child) {
    const Context& context = Current();
    child.liveCount = 0;
    child.degreeSum = 0;
    for (std::size_t w = child.lo; w < child.hi; ++w) {
      for (Word bits = child.live[w]; bits != 0; bits &= bits - 1) {
        const int point = static_cast<int>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
        const int degree = context.degrees[static_cast<std::size_t>(point)];
        if (degree == 0) {
          ClearBit(child.live, static_cast<std::size_t>(point));
          EmitSingle(child, point);
        } else {
          ++child.liveCount;
          child.degreeSum += degree;
        }
      }
    }
    Shrink(child);
  }

  void EmitSingle(const Frame& frame, int point) {
    const Context& context = Current();
    const Word* row = context.Row(point);
    for (std::size_t w = 0; w < context.width; ++w) {
      if ((frame.common[w] & row[w]) != 0) return;
    }
    line_.assign(CurrentClique.begin(), CurrentClique.end());
    line_.push_back(context.Label(point));
    WriteClique(report_, line_);
  }

  // The live points form a complete graph: one candidate with all of them.
  void EmitRemainder(const Frame& frame) {
    const Context& context = Current();
    Word* extenders = scratch_.data();
    std::copy(frame.common, frame.common + context.width, extenders);
    bool open = true;
    for (std::size_t w = frame.lo; w < frame.hi && open; ++w) {
      for (Word bits = frame.live[w]; bits != 0 && open; bits &= bits - 1) {
        const Word* row = context.Row(static_cast<int>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits))));
        Word any = 0;
        for (std::size_t v = 0; v < context.width; ++v) any |= (extenders[v] &= row[v]);
        open = any != 0;
      }
    }
    if (open) return;
    line_.assign(CurrentClique.begin(), CurrentClique.end());
    ForEachBit(frame.live, frame.lo, frame.hi, [&](int point) { line_.push_back(context.Label(point)); });
    WriteClique(report_, line_);
  }

  const Graph& graph_;
  ReportWriter& report_;
  WordStack arena_;
  std::vector<std::unique_ptr<Context>> contexts_;
  std::vector<Frame> frames_;
  std::vector<std::int32_t> saved_;
  std::vector<std::int32_t> nextDegrees_;
  std::vector<int> members_;
  std::vector<Word> scratch_;
  std::vector<Word> covered_;
  std::vector<std::int16_t> line_;
};

}  // namespace

void SearchCliques(const Graph& graph, ReportWriter& report) {
  Search search(graph, report);
  search.Run();
}

}  // namespace cliques
