#include "wide_walk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "compact_walk.h"
#include "form_choice.h"
#include "level_members.h"
#include "neighbour_lists.h"
#include "search_context.h"
#include "wide_groups.h"
#include "word_stack.h"

namespace cliques {
namespace {

// One level of the search over the rows of the whole graph.
struct Frame {
  Word* live;                 // live points of this level
  Word* common;               // points connected to every point of the current clique
  std::size_t lo;             // words [lo, hi) hold every live point
  std::size_t hi;
  int liveCount;
  std::int64_t degreeSum;     // sum of live degrees: complete exactly when it is n(n - 1)
  int pivot = -1;             // pivot whose level runs above this one
  int cliqueEntries = 0;      // entries of the clique that this level put there
  bool recount = false;       // saved degrees did not fit; recount them on return
  std::size_t savedAt = 0;    // where this level's saved degrees start
  WordStack::Mark mark{};     // arena position before this level's sets
  // How the walk of this level has gone since it began (form_choice.h): steps and lines then.
  std::uint64_t steps = 0;
  std::uint64_t lines = 0;
  int points = 0;
  bool watched = false;
};

// Largest level, counted with the out-of-play points that can still extend it, that is
// re-indexed and searched by CompactSearch.
constexpr int kCompactWords = static_cast<int>(kMostCompactWords);

// Rows from which on the bottom level's pivot is found through bounds on its words' degrees.
constexpr std::size_t kBoundedWords = 8;

// The work (as search_context.h counts it) that a level of the whole graph's must hold for the
// first walk, which runs it, to hand out the rest of the whole graph's level meanwhile: at
// least some 4 ms of it (gnp-200-0.5's first level)...
constexpr double kRestWork = 2e5;
// ...but not so much that the level could keep the workers busy itself. The report needs its
// lines first, and with the rest's levels to take, the workers split it less finely: on
// gnp-90-0.8 and communities-800 the rest handed out cost some 60 and 5 ms.
constexpr double kRestMostWork = 1e7;
// The rest must also hold this many times as much as the level.
constexpr double kRestShare = 4;

// Most joined pairs of a pivot read to count those of its level.
constexpr std::size_t kCountedPairs = 2048;

// How many times the usual most points in play a sparse level may have and still run as a
// compact search.
constexpr int kSparseCompactFactor = 4;


// Largest level, with its possible extenders, that is re-indexed into rows of its own when
// that at least halves the row width.
constexpr int kNestedLimit = 64 * kWordBits;

// The share of the pairs of `points` points that are joined, from the sum of their degrees.
inline double PairShare(std::int64_t degreeSum, int points) {
  const double count = std::max(points, 2);
  return static_cast<double>(degreeSum) / (count * (count - 1));
}

// A point's input number: from `labels` where the rows are re-indexed ones, else its index.
inline std::int16_t LabelIn(const std::int16_t* labels, int point) {
  return labels != nullptr ? labels[point] : Graph::InputNumber(point);
}

// Rows re-indexed for a narrower walk, shared with the levels it hands out.
struct RowSpace {
  std::vector<Word> rows;
  std::vector<std::int16_t> labels;
};

// Offers the rest of the whole graph's level while its walk runs; withdrawn when it ends.
class RestOffered {
 public:
  RestOffered(Spawner* spawner, RestOffer* offer) : spawner_(spawner) {
    if (spawner_ != nullptr) spawner_->OfferRest(offer);
  }
  ~RestOffered() {
    if (spawner_ != nullptr) spawner_->OfferRest(nullptr);
  }
  RestOffered(const RestOffered&) = delete;
  RestOffered& operator=(const RestOffered&) = delete;

 private:
  Spawner* const spawner_;
};

class WideWalk final : public RestOffer {
 public:
  // Searches over `size` points whose rows of `width` words start at `rows`; `labels` gives
  // each point's input number (null: index + 1, and then the rows are the whole graph's,
  // which live as long as the search, so levels may be handed out). `clique` holds the
  // input numbers of the clique so far, grows and shrinks as the walk goes down and up.
  WideWalk(const Word* rows, std::size_t width, int size, const std::int16_t* labels, SearchContext& context,
           PointList& clique, std::shared_ptr<const NeighbourLists> lists = nullptr,
           std::shared_ptr<const RowSpace> space = nullptr)
      : context_(context),
        report_(context.report),
        chooser_(context.chooser),
        tuning_(context.tuning),
        clique_(clique),
        lists_(std::move(lists)),
        space_(std::move(space)),
        spawns_(labels == nullptr || space_ != nullptr),
        width_(width),
        size_(size),
        rows_(rows),
        labels_(labels),
        compactLimit_(std::clamp(context.tuning.compactWords, 0, kCompactWords) * kWordBits),
        compactLive_(context.tuning.compactLive),
        members_(rows, width, size, labels, context.tuning.portableGather) {
    scratch_.assign(width_, Word{0});
    covered_.assign(width_, Word{0});
    losses_.assign(static_cast<std::size_t>(size_), 0);
  }

  // The search of the whole graph, whose points have the given degrees.
  void RunWhole(const std::vector<std::int16_t>& degrees) {
    const int n = size_;
    if (n <= compactLimit_ && n <= compactLive_) {
      // Small enough to be one compact level from the start.
      members_.TakeAll();
      compactWidth_ = WordsFor(static_cast<std::size_t>(n));
      members_.Order(nullptr, members_.Count(), compactWidth_);
      members_.Gather(compactWidth_, false, lists_.get(), localRows_, localLabels_);
      RunCompact(false);
      return;
    }
    degrees_.assign(degrees.begin(), degrees.end());
    Frame frame = MakeRoot();
    for (int point = 0; point < n; ++point) {
      if (degrees_[static_cast<std::size_t>(point)] > 0) {
        SetBit(frame.live, static_cast<std::size_t>(point));
        ++frame.liveCount;
        frame.degreeSum += degrees_[static_cast<std::size_t>(point)];
      }
    }
    if (tuning_.orderedRoot && n <= kNestedLimit && HoldAndWrite(frame.live, std::vector<Word>(width_, 0).data(), nullptr, true)) {
      arena_.Release(frame.mark);
      return;
    }
    lists_ = ListNeighboursIfSparse(rows_, width_, size_, degrees, tuning_.workers);
    Shrink(frame);
    topTotal_ = frame.liveCount;
    Watch(frame);
    frames_.push_back(frame);
    const RestOffered offered(context_.spawner, this);
    Loop();
  }

  // The rest of the whole graph's level, handed out by GiveRest: its live points `live`
  // (words [lo, hi)) with their degrees there, of the level's `total` points at first. Runs
  // it as the walk that handed it out would have gone on.
  void RunRest(const Word* live, std::size_t lo, std::size_t hi, const std::vector<std::int32_t>& degrees, int total) {
    degrees_ = degrees;
    Frame frame = MakeRoot();
    std::copy(live + lo, live + hi, frame.live + lo);
    ForEachBit(frame.live, lo, hi, [&](int point) {
      ++frame.liveCount;
      frame.degreeSum += degrees_[static_cast<std::size_t>(point)];
    });
    Shrink(frame);
    topTotal_ = total;
    Watch(frame);
    frames_.push_back(frame);
    Loop();
  }

  bool GiveRest() override {
    // The first frame is the whole graph's level if this walk is the first and nothing of
    // that level went into the clique (it can take a level's place when that is all it has left).
    if (nested_ || frames_.empty() || frames_.front().cliqueEntries != 0) return true;
    // Only while one of its levels runs: in a pass of its own, the level is half changed.
    if (frames_.size() == 1 && !inWholeChild_) return false;
    const Frame& whole = frames_.front();
    if (whole.liveCount < SearchContext::kSpawnPoints) return true;
    // Worth it only if the level running keeps this walk long from the rest: the rest waits
    // to be taken by a worker, while the walk would soon have banked its levels itself.
    if (restAskedAt_ == wholeChildren_) return false;  // asked in this level already
    restAskedAt_ = wholeChildren_;
    const LevelSize running =
        frames_.size() > 1 ? LevelSize{frames_[1].liveCount, PairShare(frames_[1].degreeSum, frames_[1].liveCount)} : wholeChild_;
    const double work = SearchContext::Work(running.points, running.density, kRestMostWork);
    const double rest = SearchContext::Work(whole.liveCount, PairShare(whole.degreeSum, whole.liveCount), kRestShare * work);
    if (!tuning_.splitEverywhere && (work < kRestWork || work >= kRestMostWork || rest < kRestShare * work)) return false;
    std::vector<Word> live(whole.live, whole.live + width_);
    std::vector<std::int32_t> degrees = degrees_;
    // The level running above overwrote the degrees of the points the two share; the whole
    // graph's own are those kept for its return.
    if (whole.pivot >= 0) PutBackDegrees(whole, degrees);
    context_.spawner->SpawnRest([rows = rows_, width = width_, size = size_, lists = lists_, live = std::move(live),
                                 degrees = std::move(degrees), lo = whole.lo, hi = whole.hi,
                                 total = topTotal_](SearchContext& context) {
      PointList clique;
      WideWalk walk(rows, width, size, nullptr, context, clique, lists);
      walk.RunRest(live.data(), lo, hi, degrees, total);
    });
    restGiven_ = true;
    return true;
  }

  // A level handed out by a walk over the same rows: the points of `next`, the live
  // neighbours of `pivot`, whose clique so far is the clique given; `common` holds every
  // point joined to all of it. Runs it as that walk would have.
  void RunChild(int pivot, const Word* next, const Word* common) {
    nested_ = true;
    std::size_t lo = width_;
    std::size_t hi = 0;
    int nextCount = 0;
    for (std::size_t w = 0; w < width_; ++w) {
      if (next[w] == 0) continue;
      lo = std::min(lo, w);
      hi = w + 1;
      nextCount += std::popcount(next[w]);
    }
    if (nextCount == 0) return;
    // The level's degrees on the graph's rows are counted only where it runs here: a
    // re-indexed level counts its own on its short rows, and with no level above to retire
    // points of, what it compares them with to find the covered ones goes unused. Counted for
    // every level handed out, they took the workers of gnp-3000-0.1 about 4 % of their time.
    degrees_.assign(static_cast<std::size_t>(size_), 0);
    const bool compact = nextCount <= compactLimit_ && CompactFits(JoinedPairsIn(pivot, next), next, lo, hi, nextCount);
    const bool narrower = nextCount <= kNestedLimit && 2 * WordsFor(static_cast<std::size_t>(nextCount)) <= width_;
    const int collectLimit = compact ? std::max(compactLimit_, narrower ? kNestedLimit : 0) : (narrower ? kNestedLimit : 0);
    if (!members_.Scan(pivot, common, next, lo, hi, collectLimit, lists_.get(), losses_)) return;
    const int members = static_cast<int>(members_.Count());
    const bool inCompact = compact && members <= compactLimit_;
    if (inCompact || (narrower && members <= kNestedLimit && 2 * WordsFor(static_cast<std::size_t>(members)) <= width_)) {
      nextDegrees_.clear();
      Reindex(next, nextCount, inCompact);
      std::fill(covered_.begin(), covered_.end(), Word{0});  // no level above to retire points of
      if (inCompact) {
        RunCompact(true);
      } else {
        RunNarrowerOrHold();
      }
      return;
    }
    ForEachBit(next, lo, hi, [&](int point) { degrees_[static_cast<std::size_t>(point)] = CountIn(Row(point), next, lo, hi); });
    Frame frame = MakeRoot();
    std::copy(next, next + width_, frame.live);
    std::copy(common, common + width_, frame.common);
    frame.lo = lo;
    frame.hi = hi;
    Enter(frame);
    frames_.push_back(frame);
    Loop();
  }

  // One level below the whole graph, re-indexed: the points marked in `inPlay` (with the
  // given degrees, in index order) are its points; the others can only extend candidates.
  void RunNested(const std::vector<Word>& inPlay, const std::vector<std::int32_t>& degrees) {
    nested_ = true;
    degrees_.assign(static_cast<std::size_t>(size_), 0);
    Frame frame = MakeRoot();
    std::size_t t = 0;
    for (std::size_t w = 0; w < inPlay.size(); ++w) {
      frame.live[w] = inPlay[w];
      for (Word bits = inPlay[w]; bits != 0; bits &= bits - 1) degrees_[static_cast<std::size_t>(BitIndex(w, bits))] = degrees[t++];
    }
    Enter(frame);
    frames_.push_back(frame);
    Loop();
  }

 private:
  const Word* Row(int point) const { return rows_ + static_cast<std::size_t>(point) * width_; }
  // The joined pairs among `next`, live neighbours of `pivot`, where the pivot's joined pairs
  // are listed and few: they hold every such pair, and are read in order. -1 otherwise.
  std::int64_t JoinedPairsIn(int pivot, const Word* next) const {
    if (lists_ == nullptr || !lists_->HasPairs()) return -1;
    const auto pairs = lists_->PairsOf(static_cast<std::size_t>(pivot));
    if (pairs.size() > kCountedPairs) return -1;
    std::int64_t joined = 0;
    for (const auto& [a, b] : pairs) {
      joined += TestBit(next, static_cast<std::size_t>(a)) && TestBit(next, static_cast<std::size_t>(b)) ? 1 : 0;
    }
    return joined;
  }

  // Whether a level of `count` points in play, those of `next`, is small enough to run as a
  // compact search. A sparse level holds few levels without cliques; the compact search is
  // then the cheaper walk up to several times the usual size. `joined`: the level's joined
  // pairs, or -1 where they are not known.
  bool CompactFits(std::int64_t joined, const Word* next, std::size_t lo, std::size_t hi, int count) {
    if (count <= compactLive_) return true;
    if (count > std::int64_t{kSparseCompactFactor} * compactLive_) return false;
    if (joined >= 0) return joined * 10 <= std::int64_t{count} * (count - 1);  // at most one pair in five joined
    // Else the density guessed from the pairs of a few points spread over the level.
    constexpr int kSample = 16;
    const int step = std::max(1, count / kSample);
    std::array<int, kSample> sample{};
    int taken = 0;
    int seen = 0;
    ForEachBit(next, lo, hi, [&](int point) {
      if (seen++ % step == 0 && taken < kSample) sample[static_cast<std::size_t>(taken++)] = point;
    });
    int sampledPairs = 0;
    int sampledJoined = 0;
    for (int a = 0; a < taken; ++a) {
      for (int b = a + 1; b < taken; ++b) {
        ++sampledPairs;
        const Word* row = Row(sample[static_cast<std::size_t>(a)]);
        sampledJoined += TestBit(row, static_cast<std::size_t>(sample[static_cast<std::size_t>(b)])) ? 1 : 0;
      }
    }
    return sampledJoined * 5 <= sampledPairs;
  }

  std::int16_t Label(int point) const { return LabelIn(labels_, point); }

  // A level with no live point yet whose common neighbourhood is every point.
  Frame MakeRoot() {
    Frame frame{};
    frame.mark = arena_.Position();
    frame.live = arena_.Take(width_);
    frame.common = arena_.Take(width_);
    std::fill(frame.live, frame.live + width_, Word{0});
    std::fill(frame.common, frame.common + width_, Word{0});
    for (int point = 0; point < size_; ++point) SetBit(frame.common, static_cast<std::size_t>(point));
    frame.lo = 0;
    frame.hi = width_;
    rootBounds_.assign(width_, std::numeric_limits<int>::max());
    return frame;
  }

  static void Shrink(Frame& frame) {
    while (frame.lo < frame.hi && frame.live[frame.lo] == 0) ++frame.lo;
    while (frame.hi > frame.lo && frame.live[frame.hi - 1] == 0) --frame.hi;
  }

  static bool Covers(const Word* row, const Word* set, std::size_t lo, std::size_t hi) {
    for (std::size_t w = lo; w < hi; ++w) {
      if ((set[w] & ~row[w]) != 0) return false;
    }
    return true;
  }

  // Whether `frame` is the whole graph's level: a level of the walk's own (not one handed out
  // or nested) that has put no point into the clique. Levels below it start with one.
  bool WholeGraph(const Frame& frame) const { return !nested_ && frames_.size() == 1 && frame.cliqueEntries == 0; }
  // On several workers, whether the pass running is one of the first walk's bottom level, whose
  // levels GiveRest looks at.
  bool WholeGraphPass() const { return !nested_ && frames_.size() == 1 && context_.spawner != nullptr; }

  void Loop() {
    while (!frames_.empty()) {
      if (restGiven_ && frames_.size() == 1) {
        Pop();  // the rest of the whole graph's level runs elsewhere
        return;
      }
      Frame& frame = frames_.back();
      if (frame.pivot >= 0) Resume(frame);
      if (report_.Stopped()) {
        // Nothing more is to be written: unwind, so the clique of the levels above is as it was.
        while (!frames_.empty()) Pop();
        return;
      }
      report_.Tick();
      if (WholeGraph(frame)) report_.TopLevelProgress(topTotal_ - frame.liveCount, topTotal_);
      if (frame.liveCount == 0) {
        Pop();
      } else if (frame.degreeSum == static_cast<std::int64_t>(frame.liveCount) * (frame.liveCount - 1)) {
        EmitRemainder(frame);
        Pop();
      } else if (!WholeGraph(frame) && ExtendedByOutsider(frame.common, frame.live, frame.lo, frame.hi)) {
        Pop();
      } else if (GiveUp(frame)) {
        Pop();
      } else {
        Pass();
      }
    }
  }

  void Pop() {
    const Frame& frame = frames_.back();
    clique_.resize(clique_.size() - static_cast<std::size_t>(frame.cliqueEntries));
    arena_.Release(frame.mark);
    frames_.pop_back();
  }

  // Puts back the degrees that the level above overwrote in the points the two share.
  void Resume(Frame& frame) {
    PutBackDegrees(frame, degrees_);
    frame.pivot = -1;
    saved_.resize(frame.savedAt);
    frame.recount = false;
  }

  // Writes into `degrees` the degrees of `frame`'s points that the level running above it (its
  // pivot's) overwrote: those kept for its return, or counted again.
  void PutBackDegrees(const Frame& frame, std::vector<std::int32_t>& degrees) const {
    const Word* pivotRow = Row(frame.pivot);
    std::size_t at = frame.savedAt;
    for (std::size_t w = frame.lo; w < frame.hi; ++w) {
      for (Word bits = frame.live[w] & pivotRow[w]; bits != 0; bits &= bits - 1) {
        const int point = BitIndex(w, bits);
        degrees[static_cast<std::size_t>(point)] =
            frame.recount ? CountIn(Row(point), frame.live, frame.lo, frame.hi) : saved_[at++];
      }
    }
  }

  int ChoosePivot(const Frame& frame) {
    if (frames_.size() == 1 && width_ >= kBoundedWords) return ChooseRootPivot(frame);
    // No degree exceeds liveCount - 1, so the first point that has it is the pivot.
    const int ceiling = frame.liveCount - 1;
    int pivot = -1;
    int best = 0;
    for (std::size_t w = frame.lo; w < frame.hi; ++w) {
      for (Word bits = frame.live[w]; bits != 0; bits &= bits - 1) {
        const int point = BitIndex(w, bits);
        const int degree = degrees_[static_cast<std::size_t>(point)];
        if (degree > best) {
          if (degree == ceiling) return point;
          best = degree;
          pivot = point;
        }
      }
    }
    return pivot;
  }

  // The same at the bottom level, whose passes would each look at every live point of a
  // large graph. Its degrees only ever fall (a deeper level's changes are put back before
  // it goes on), so a degree once seen in a word bounds that word's degrees from then on:
  // only the words whose bound is the highest are looked at, in order, and their bounds made
  // exact, until one of them holds a point of that degree.
  int ChooseRootPivot(const Frame& frame) {
    for (;;) {
      int top = 0;
      for (std::size_t w = frame.lo; w < frame.hi; ++w) top = std::max(top, rootBounds_[w]);
      if (top == 0) return -1;
      for (std::size_t w = frame.lo; w < frame.hi; ++w) {
        if (rootBounds_[w] != top) continue;
        int best = 0;
        int first = -1;
        for (Word bits = frame.live[w]; bits != 0; bits &= bits - 1) {
          const int point = BitIndex(w, bits);
          const int degree = degrees_[static_cast<std::size_t>(point)];
          if (degree > best) {
            best = degree;
            first = point;
          }
        }
        rootBounds_[w] = best;
        // The first word with a point of the top degree holds the pivot; the later words'
        // bounds stay bounds.
        if (best == top) return first;
      }
    }
  }

  // True if a point of `common` outside `inside` is connected to every point of `inside`:
  // then no candidate made of points of `inside` can be maximal.
  bool ExtendedByOutsider(const Word* common, const Word* inside, std::size_t lo, std::size_t hi) const {
    for (std::size_t w = 0; w < width_; ++w) {
      for (Word bits = common[w] & ~inside[w]; bits != 0; bits &= bits - 1) {
        if (Covers(Row(BitIndex(w, bits)), inside, lo, hi)) return true;
      }
    }
    return false;
  }

  // One pivot pass: choose the pivot, form its level, retire it and the neighbours it
  // covers, then run its level unless nothing there can be maximal.
  void Pass() {
    Frame* frame = &frames_.back();
    const int pivot = ChoosePivot(*frame);
    const Word* pivotRow = Row(pivot);

    const WordStack::Mark mark = arena_.Position();
    Word* next = arena_.Take(width_);
    Word* common = arena_.Take(width_);
    std::fill(next, next + width_, Word{0});
    std::size_t lo = frame->hi;
    std::size_t hi = frame->lo;
    int nextCount = 0;
    // On a sparse graph from the pivot's list, whose few cache lines are soon read, where its
    // row is many: the pivot is any point, and its row rarely in a near cache. The live
    // points lie within [lo, hi) of the frame, so its other words are empty. Without a branch
    // on the words either way: on a sparse graph they are as often empty as not.
    const bool byList = lists_ != nullptr && ListBeatsWords(*lists_, pivot, frame->hi - frame->lo);
    if (byList) {
      ForEachNeighbourMarked(*lists_, pivot, frame->live, [&](int point, int in) {
        SetBitIf(next, static_cast<std::size_t>(point), in != 0);
        nextCount += in;
        hi = in != 0 ? static_cast<std::size_t>(point) / kWordBits + 1 : hi;
      });
    } else {
      for (std::size_t w = frame->lo; w < frame->hi; ++w) {
        const Word bits = pivotRow[w] & frame->live[w];
        next[w] = bits;
        nextCount += std::popcount(bits);
        hi = bits != 0 ? w + 1 : hi;
      }
    }
    if (nextCount > 0) {
      lo = frame->lo;
      while (next[lo] == 0) ++lo;
    }

    // Retire the pivot.
    ClearBit(frame->live, static_cast<std::size_t>(pivot));
    --frame->liveCount;
    frame->degreeSum -= 2 * static_cast<std::int64_t>(nextCount);
    if (frame->liveCount == nextCount && PassOverEverything(*frame, pivot, next, common, lo, hi, nextCount, mark)) return;
    if (lists_ != nullptr && ListBeatsWords(*lists_, pivot, hi - lo)) {
      ForEachNeighbourMarked(*lists_, pivot, next, [&](int point, int in) { degrees_[static_cast<std::size_t>(point)] -= in; });
    } else {
      ForEachBit(next, lo, hi, [&](int point) { --degrees_[static_cast<std::size_t>(point)]; });
    }

    // Where the new level runs: on another worker, compact, as a narrower search of its own,
    // or here.
    if (byList) {
      std::fill(common, common + width_, Word{0});
      ForEachNeighbourMarked(*lists_, pivot, frame->common,
                             [&](int point, int in) { SetBitIf(common, static_cast<std::size_t>(point), in != 0); });
    } else {
      for (std::size_t w = 0; w < width_; ++w) common[w] = frame->common[w] & pivotRow[w];
    }
    // A level handed out costs its worker a walk set up over all the rows' points: one
    // with fewer pairs than that is run here. Where the pivot's joined pairs are known, the
    // level's joined pairs count; on a large sparse graph nearly every pivot's level has
    // far fewer of those than points. Counted only where a choice below reads them: on one
    // worker, only for a level too large to run compact without a look at its density.
    const bool countJoined = context_.spawner != nullptr || nextCount > compactLive_;
    const std::int64_t joined = countJoined ? JoinedPairsIn(pivot, next) : -1;
    const bool worthSetUp =
        static_cast<std::int64_t>(nextCount) * nextCount >= size_ && (joined < 0 || 2 * joined >= size_);
    // A level of the whole graph is banked (search_context.h) where there is room. Else the
    // new level's density taken as this level's before the pass, kept in its degrees:
    // counting the new level's edges would cost a look at every word of every row of it.
    // Forced to split everywhere, the walk keeps the whole graph's first level, so that the rest
    // of the whole graph's level is handed out from inside it.
    const bool keepFirst = tuning_.splitEverywhere && WholeGraph(*frame) && wholeChildren_ == 0;
    const bool handOut = spawns_ && worthSetUp && !keepFirst;
    const std::size_t banked = handOut && WholeGraph(*frame) && context_.spawner != nullptr &&
                                       nextCount >= SearchContext::kSpawnPoints && context_.spawner->MayBank(BankedBytes())
                                   ? BankedBytes()
                                   : 0;
    if (handOut && (banked > 0 || context_.ShouldSpawn(nextCount, [&] {
          return PairShare(frame->degreeSum + 2 * static_cast<std::int64_t>(nextCount), frame->liveCount + 1);
        }))) {
      SpawnChild(*frame, pivot, next, common, lo, hi, nextCount, banked);
      arena_.Release(mark);
      return;
    }
    const bool compact = nextCount <= compactLimit_ && CompactFits(joined, next, lo, hi, nextCount);
    const bool narrower = nextCount <= kNestedLimit && 2 * WordsFor(static_cast<std::size_t>(nextCount)) <= width_;
    const int collectLimit = compact ? std::max(compactLimit_, narrower ? kNestedLimit : 0) : (narrower ? kNestedLimit : 0);
    const bool open = members_.Scan(pivot, common, next, lo, hi, collectLimit, lists_.get(), losses_);
    const int members = static_cast<int>(members_.Count());
    enum class Form { kHere, kCompact, kNarrower } form = Form::kHere;
    if (open && compact && members <= compactLimit_) {
      form = Form::kCompact;
    } else if (open && narrower && members <= kNestedLimit && 2 * WordsFor(static_cast<std::size_t>(members)) <= width_) {
      form = Form::kNarrower;
    }

    // Degrees inside the new level, and the neighbours that the pivot covers: those whose
    // remaining live neighbours all lie in the new level. A re-indexed level counts them on
    // its own short rows.
    nextDegrees_.clear();
    bool anyCovered = false;
    if (form != Form::kHere) {
      anyCovered = Reindex(next, nextCount, form == Form::kCompact);
    } else {
      anyCovered = InsideDegrees(*frame, next, lo, hi, nextCount);
    }
    if (anyCovered) Retire(*frame);
    if (!open) {
      arena_.Release(mark);
      return;
    }

    clique_.push_back(Label(pivot));
    if (form != Form::kHere) {
      // The whole graph's pass is done: while its level runs, the rest may be handed out.
      inWholeChild_ = WholeGraphPass();
      if (inWholeChild_) {
        ++wholeChildren_;
        std::int64_t degreeSum = 0;
        for (const std::int32_t degree : nextDegrees_) degreeSum += degree;
        const int points = static_cast<int>(nextDegrees_.size());
        wholeChild_ = {points, PairShare(degreeSum, points)};
      }
      if (form == Form::kCompact) {
        RunCompact(true);
      } else {
        RunNarrowerOrHold();
      }
      inWholeChild_ = false;
      clique_.pop_back();
      arena_.Release(mark);
      return;
    }
    std::size_t t = 0;
    if (frame->liveCount == 0) {
      // Nothing is left at this level once the new one returns, so the new level takes
      // this level's place: deep nesting then costs no memory per level.
      std::copy(next + lo, next + hi, frame->live + lo);
      std::copy(common, common + width_, frame->common);
      ForEachBit(next, lo, hi, [&](int point) { degrees_[static_cast<std::size_t>(point)] = nextDegrees_[t++]; });
      arena_.Release(mark);
      frame->lo = lo;
      frame->hi = hi;
      frame->cliqueEntries += 1;
      Enter(*frame);
      return;
    }
    if (WholeGraphPass()) ++wholeChildren_;
    frame->pivot = pivot;
    SaveDegrees(*frame, pivotRow);
    ForEachBit(next, lo, hi, [&](int point) { degrees_[static_cast<std::size_t>(point)] = nextDegrees_[t++]; });
    Frame child{};
    child.mark = mark;
    child.cliqueEntries = 1;
    child.live = next;
    child.common = common;
    child.lo = lo;
    child.hi = hi;
    Enter(child);
    frames_.push_back(child);
  }

  // Hands the pivot's level `next` out, after the pass is done here: the neighbours the pivot
  // covers leave play.
  void SpawnChild(Frame& frame, int pivot, const Word* next, const Word* common, std::size_t lo, std::size_t hi,
                  int nextCount, std::size_t banked) {
    if (MarkCovered(frame, next, lo, hi, nextCount)) Retire(frame);
    std::vector<Word> level(next, next + width_);
    std::vector<Word> joined(common, common + width_);
    PointList clique = clique_;
    clique.push_back(Label(pivot));
    context_.spawner->Spawn(report_, [rows = rows_, width = width_, size = size_, labels = labels_, lists = lists_,
                                      space = space_, level = std::move(level), joined = std::move(joined),
                                      clique = std::move(clique), pivot](SearchContext& context) mutable {
      WideWalk walk(rows, width, size, labels, context, clique, lists, space);
      walk.RunChild(pivot, level.data(), joined.data());
    }, banked);
  }

  // What a level handed out by SpawnChild holds until it starts, about: its two sets, and
  // its task's and segments' own.
  std::size_t BankedBytes() const { return 2 * width_ * sizeof(Word) + 2048; }

  // The pivot is connected to every other live point: each of them is covered, nothing is
  // left at this level, and the new level is this level less the pivot, with every degree
  // one lower. Done in one pass over the points, since deep nests of nearly complete graphs
  // come here once per level. False if the new level is better run in another form; then
  // nothing has been changed beyond the pivot's retirement.
  bool PassOverEverything(Frame& frame, int pivot, const Word* next, Word* common, std::size_t lo, std::size_t hi,
                          int nextCount, WordStack::Mark mark) {
    if (nextCount <= compactLive_ || (nextCount <= kNestedLimit && 2 * WordsFor(static_cast<std::size_t>(nextCount)) <= width_)) {
      return false;
    }
    const Word* pivotRow = Row(pivot);
    for (std::size_t w = 0; w < width_; ++w) common[w] = frame.common[w] & pivotRow[w];
    const bool open = members_.Scan(pivot, common, next, lo, hi, 0, lists_.get(), losses_);
    std::fill(frame.live + frame.lo, frame.live + frame.hi, Word{0});
    frame.liveCount = 0;
    frame.degreeSum = 0;
    if (!open) {
      arena_.Release(mark);
      return true;
    }
    clique_.push_back(Label(pivot));
    frame.cliqueEntries += 1;
    std::copy(common, common + width_, frame.common);
    std::copy(next + lo, next + hi, frame.live + lo);
    arena_.Release(mark);
    frame.lo = lo;
    frame.hi = hi;
    for (std::size_t w = lo; w < hi; ++w) {
      if (frame.live[w] == ~Word{0}) {
        // A full word: lower 64 consecutive degrees in a loop the compiler can vectorise.
        std::int32_t* degree = degrees_.data() + w * kWordBits;
        std::int64_t sum = 0;
        int zeros = 0;
        for (int j = 0; j < kWordBits; ++j) {
          degree[j] -= 1;
          sum += degree[j];
          zeros += degree[j] == 0 ? 1 : 0;
        }
        frame.liveCount += kWordBits - zeros;
        frame.degreeSum += sum;
        for (int j = 0; j < kWordBits && zeros > 0; ++j) {
          if (degree[j] == 0) {
            ClearBit(frame.live, w * kWordBits + static_cast<std::size_t>(j));
            EmitSingle(frame, static_cast<int>(w * kWordBits) + j);
            --zeros;
          }
        }
        continue;
      }
      for (Word bits = frame.live[w]; bits != 0; bits &= bits - 1) {
        const int point = BitIndex(w, bits);
        Tally(frame, point, --degrees_[static_cast<std::size_t>(point)]);
      }
    }
    Shrink(frame);
    return true;
  }

  // Counts each point's neighbours inside the new level `next` into nextDegrees_ and marks
  // in covered_ the points with no live neighbour outside it; true if any is marked.
  bool InsideDegrees(const Frame& frame, const Word* next, std::size_t lo, std::size_t hi, int nextCount) {
    bool anyCovered = false;
    const int missed = frame.liveCount - nextCount;  // live points that the pivot misses
    if (missed < nextCount) {
      // Cheaper from the other side: a point of the new level has, there, its degree here
      // less its neighbours among the missed points.
      for (std::size_t w = frame.lo; w < frame.hi; ++w) {
        for (Word bits = frame.live[w] & ~next[w]; bits != 0; bits &= bits - 1) {
          const Word* row = Row(BitIndex(w, bits));
          for (std::size_t v = lo; v < hi; ++v) {
            for (Word hit = row[v] & next[v]; hit != 0; hit &= hit - 1) ++losses_[static_cast<std::size_t>(BitIndex(v, hit))];
          }
        }
      }
      ForEachBit(next, lo, hi, [&](int point) {
        const auto at = static_cast<std::size_t>(point);
        nextDegrees_.push_back(degrees_[at] - losses_[at]);
        if (losses_[at] == 0) {
          SetBit(covered_.data(), at);
          anyCovered = true;
        }
        losses_[at] = 0;
      });
    } else {
      ForEachBit(next, lo, hi, [&](int point) {
        const int inside = CountIn(Row(point), next, lo, hi);
        nextDegrees_.push_back(inside);
        if (inside == degrees_[static_cast<std::size_t>(point)]) {
          SetBit(covered_.data(), static_cast<std::size_t>(point));
          anyCovered = true;
        }
      });
    }
    return anyCovered;
  }

  // Marks the neighbours that the pivot covers, as InsideDegrees does, for a level handed
  // out, whose worker counts the degrees inside it again: a point is covered if none of its
  // live neighbours lies outside the new level, and the look ends at the first that does.
  // Counted in full, the degrees took the first walk of gnp-3000-0.1 a sixth of its time.
  bool MarkCovered(const Frame& frame, const Word* next, std::size_t lo, std::size_t hi, int nextCount) {
    if (frame.liveCount - nextCount < nextCount) {
      nextDegrees_.clear();
      return InsideDegrees(frame, next, lo, hi, nextCount);
    }
    bool anyCovered = false;
    for (std::size_t v = lo; v < hi; ++v) {
      for (Word bits = next[v]; bits != 0; bits &= bits - 1) {
        const int point = BitIndex(v, bits);
        const Word* row = Row(point);
        std::size_t w = frame.lo;
        while (w < frame.hi && (row[w] & frame.live[w] & ~next[w]) == 0) ++w;
        if (w == frame.hi) {
          SetBit(covered_.data(), static_cast<std::size_t>(point));
          anyCovered = true;
        }
      }
    }
    return anyCovered;
  }

  // Re-indexes the new level `next` (`nextCount` points in play) on the members that Scan
  // found: into a compact space in localRows_ if `compact`, else into narrower rows of its
  // own in narrower_. Then counts its degrees as LocalDegrees does; true if the pivot covers
  // any point.
  bool Reindex(const Word* next, int nextCount, bool compact) {
    const std::size_t localWidth = std::max<std::size_t>(1, WordsFor(members_.Count()));
    members_.Order(next, static_cast<std::size_t>(nextCount), localWidth);
    if (compact) {
      members_.Gather(localWidth, false, lists_.get(), localRows_, localLabels_);
    } else {
      narrower_ = std::make_shared<RowSpace>();
      members_.Gather(localWidth, true, lists_.get(), narrower_->rows, narrower_->labels);
    }
    compactWidth_ = localWidth;
    return LocalDegrees(localWidth, compact ? localRows_.data() : narrower_->rows.data());
  }

  // The same from the gathered rows of the new level (`width` words each), whose
  // points are marked in members_.InPlay().
  bool LocalDegrees(std::size_t width, const Word* rows) {
    bool anyCovered = false;
    const Word* const inPlay = members_.InPlay().data();
    for (std::size_t w = 0; w < width; ++w) {
      for (Word bits = inPlay[w]; bits != 0; bits &= bits - 1) {
        const auto a = static_cast<std::size_t>(BitIndex(w, bits));
        const int inside = CountIn(rows + a * width, inPlay, 0, width);
        nextDegrees_.push_back(inside);
        const auto point = static_cast<std::size_t>(members_.At(a));
        if (inside == degrees_[point]) {
          SetBit(covered_.data(), point);
          anyCovered = true;
        }
      }
    }
    return anyCovered;
  }

  // Takes the covered points out of play and lowers the degrees of their live neighbours.
  void Retire(Frame& frame) {
    for (std::size_t w = frame.lo; w < frame.hi; ++w) frame.live[w] &= ~covered_[w];
    std::size_t coveredCount = 0;
    ForEachBit(covered_.data(), frame.lo, frame.hi, [&](int point) {
      --frame.liveCount;
      ++coveredCount;
      frame.degreeSum -= degrees_[static_cast<std::size_t>(point)];
    });
    if (static_cast<std::size_t>(frame.liveCount) < coveredCount) {
      // Fewer points stay than leave: count each staying point's losses in one pass.
      for (std::size_t w = frame.lo; w < frame.hi; ++w) {
        for (Word bits = frame.live[w]; bits != 0; bits &= bits - 1) {
          const int point = BitIndex(w, bits);
          const int lost = CountIn(Row(point), covered_.data(), frame.lo, frame.hi);
          frame.degreeSum -= lost;
          if ((degrees_[static_cast<std::size_t>(point)] -= lost) == 0) {
            ClearBit(frame.live, static_cast<std::size_t>(point));
            --frame.liveCount;
          }
        }
      }
    } else {
      ForEachBit(covered_.data(), frame.lo, frame.hi, [&](int point) {
        const Word* row = Row(point);
        for (std::size_t w = frame.lo; w < frame.hi; ++w) {
          for (Word bits = row[w] & frame.live[w]; bits != 0; bits &= bits - 1) {
            const int neighbour = BitIndex(w, bits);
            --frame.degreeSum;
            if (--degrees_[static_cast<std::size_t>(neighbour)] == 0) {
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

  // Keeps the degrees of the points that stay live here and that the level above reuses.
  void SaveDegrees(Frame& frame, const Word* pivotRow) {
    frame.savedAt = saved_.size();
    const auto shared = static_cast<std::size_t>(CountIn(pivotRow, frame.live, frame.lo, frame.hi));
    frame.recount = saved_.size() + shared > tuning_.savedDegrees;
    if (frame.recount) return;
    for (std::size_t w = frame.lo; w < frame.hi; ++w) {
      for (Word bits = frame.live[w] & pivotRow[w]; bits != 0; bits &= bits - 1) {
        saved_.push_back(degrees_[static_cast<std::size_t>(BitIndex(w, bits))]);
      }
    }
  }

  // Offers a level to the ordered groups: on this search's rows (`labels` null), or on rows of
  // its own (`size` points, `rows`, labels `labels`); `outside` holds the points not in play
  // that may extend its candidates. False if it holds too many cliques for them; then nothing
  // has been written.
  bool HoldAndWrite(const Word* points, const Word* outside, const std::vector<std::int16_t>* labels, bool topLevel,
                    std::size_t size = 0, const Word* rows = nullptr) {
    if (tuning_.orderedBytes == 0) return false;
    const std::size_t width = labels == nullptr ? width_ : std::max<std::size_t>(1, WordsFor(size));
    if (labels == nullptr) {
      rows = rows_;
      size = static_cast<std::size_t>(size_);
    }
    WideGroups groups(rows, width, static_cast<int>(size), compactLimit_, report_);
    const int inPlay = CountSet(points, width);
    OrderedHold hold;
    context_.BeginHold(hold, inPlay);
    if (!groups.Collect(points, outside, hold, topLevel)) return false;
    const std::vector<std::int16_t> outer = SortedClique();
    // Plain pointers, copied into the writer of each line and held in registers there while
    // its text is written.
    const std::int16_t* const outerBegin = outer.data();
    const std::int16_t* const outerEnd = outer.data() + outer.size();
    const std::int16_t* const labelOf = labels != nullptr ? labels->data() : labels_;
    groups.Write(
        points,
        [this, outerBegin, outerEnd, labelOf](std::span<const std::uint16_t> clique) {
          // Copied out of the captures, which the text written could alias: read there, they
          // were read again at every number.
          const std::int16_t* const first = outerBegin;
          const std::int16_t* const last = outerEnd;
          const std::int16_t* const labels = labelOf;
          const auto count = static_cast<std::size_t>(last - first) + clique.size();
          const auto merged = [&](auto&& put, auto&& labelFor) {
            const std::int16_t* above = first;
            for (const std::uint16_t point : clique) {
              const std::int16_t label = labelFor(point);
              while (above != last && *above < label) put(*above++);
              put(label);
            }
            for (; above != last; ++above) put(*above);
          };
          if (labels != nullptr) {
            report_.WriteCliqueLine(count, [&](auto&& put) { merged(put, [&](std::uint16_t point) { return labels[point]; }); });
          } else {
            report_.WriteCliqueLine(count, [&](auto&& put) { merged(put, [](std::uint16_t point) { return Graph::InputNumber(point); }); });
          }
        },
        topLevel);
    return true;
  }

  // A level re-indexed into narrower rows: as the compact walk's Child chooses.
  void RunNarrowerOrHold() {
    if (tuning_.orderedBytes > 0 && !chooser_.Walk() && !context_.OthersIdle(static_cast<int>(members_.Count()))) {
      // Held in a compact space where the level fits one: its cliques are then kept, put in
      // order and written as compact sets, not as lists of points.
      if (static_cast<int>(members_.Count()) <= compactLimit_) {
        // Every member is joined to all of the clique so far.
        std::vector<Word> all(members_.InPlay().size(), Word{0});
        for (std::size_t a = 0; a < members_.Count(); ++a) SetBit(all.data(), a);
        if (HoldCompact(narrower_->rows.data(), members_.Count(), narrower_->labels.data(), members_.InPlay().data(), all.data())) return;
      } else {
        std::vector<Word> outside(members_.InPlay().size(), Word{0});
        for (std::size_t a = 0; a < members_.Count(); ++a) {
          if (!TestBit(members_.InPlay().data(), a)) SetBit(outside.data(), a);
        }
        if (HoldAndWrite(members_.InPlay().data(), outside.data(), &narrower_->labels, false, members_.Count(), narrower_->rows.data())) {
          return;
        }
      }
    }
    RunNarrower();
  }

  // Runs a level whose points and extenders fit much narrower rows as a search of its own,
  // on the rows that LevelMembers::Gather left in narrower_.
  void RunNarrower() {
    const std::shared_ptr<const RowSpace> space = narrower_;
    WideWalk inner(space->rows.data(), WordsFor(members_.Count()), static_cast<int>(members_.Count()), space->labels.data(), context_,
                   clique_, nullptr, space);
    inner.RunNested(members_.InPlay(), nextDegrees_);
  }

  // The clique so far, ascending: what a search of a re-indexed space merges into its lines.
  std::vector<std::int16_t> SortedClique() const {
    std::vector<std::int16_t> sorted(clique_.begin(), clique_.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  // A compact space of the `size` rows of W words at `rows`, `stride` words apart; its labels
  // are the caller's to fill.
  template <std::size_t W>
  [[gnu::always_inline]] static std::shared_ptr<CompactSpace<W>> CompactRows(const Word* rows, std::size_t stride, std::size_t size) {
    auto space = std::make_shared<CompactSpace<W>>();
    space->rows.resize(size);
    for (std::size_t a = 0; a < size; ++a) std::copy_n(rows + a * stride, W, space->rows[a].begin());
    return space;
  }

  template <std::size_t W>
  void RunCompactOf(bool nested) {
    using Set = CompactSet<W>;
    const std::size_t size = members_.Count();
    auto space = CompactRows<W>(localRows_.data(), compactWidth_, size);
    space->labels = localLabels_;
    Set points{};
    Set common{};
    for (std::size_t a = 0; a < size; ++a) common[a / kWordBits] |= Word{1} << (a % kWordBits);
    std::copy_n(members_.InPlay().begin(), W, points.begin());
    CompactSearch<W>(std::move(space), SortedClique(), context_).Run(points, common, nested);
  }

  // Runs the level on `points` of the `size` rows of WordsFor(size) words at `rows` (points
  // numbered by `labels`, null: index + 1), whose cliques the rest of `common` may extend,
  // as ordered groups of a compact space of those rows; false, with nothing written, if it
  // holds too many cliques for them. Kept and put in order as compact sets, the cliques cost
  // less than as lists of points in the wide ordered groups. At most compactLimit_ rows.
  bool HoldCompact(const Word* rows, std::size_t size, const std::int16_t* labels, const Word* points, const Word* common) {
    return WithCompactWords(WordsFor(size), [&](auto w) { return HoldCompactOf<decltype(w)::value>(rows, size, labels, points, common); });
  }
  template <std::size_t W>
  bool HoldCompactOf(const Word* rows, std::size_t size, const std::int16_t* labels, const Word* points, const Word* common) {
    auto space = CompactRows<W>(rows, W, size);
    space->labels.resize(size);
    for (std::size_t a = 0; a < size; ++a) space->labels[a] = LabelIn(labels, static_cast<int>(a));
    CompactSet<W> inPlay{};
    CompactSet<W> joined{};
    std::copy_n(points, W, inPlay.begin());
    std::copy_n(common, W, joined.begin());
    // On the graph's own rows the clique so far lies in the space too: as points of it, the
    // lines are written without merging in a clique from outside.
    CompactSet<W> chosen{};
    std::vector<std::int16_t> outer;
    if (labels == nullptr) {
      for (const std::int16_t label : clique_) Add(chosen, label - 1);
    } else {
      outer = SortedClique();
    }
    return CompactSearch<W>(std::move(space), std::move(outer), context_).Hold(inPlay, joined, chosen);
  }

  // Runs a whole level on `members_`, gathered into localRows_, as a compact search.
  void RunCompact(bool nested) {
    WithCompactWords(compactWidth_, [&](auto w) { RunCompactOf<decltype(w)::value>(nested); });
  }

  void Watch(Frame& frame) const {
    frame.steps = report_.Steps();
    frame.lines = report_.Lines();
    frame.points = frame.liveCount;
    frame.watched = tuning_.orderedBytes > 0;
  }

  // The walk of `frame` has taken too many steps for its lines: the rest of it goes to the
  // ordered groups if they can keep its cliques. True if they took it.
  bool GiveUp(Frame& frame) {
    if (!frame.watched) return false;
    const std::uint64_t allowance = 256 + 4 * static_cast<std::uint64_t>(frame.points);
    if (report_.Steps() - frame.steps <= allowance + 5 * (report_.Lines() - frame.lines)) return false;
    // Walked on, its levels can be handed out: where workers are idle, and always in the whole
    // graph's level once the workers have started, as its levels are banked then. Its steps
    // are then no measure: the lines of its levels are written elsewhere. Held, the rest of
    // communities-6000's whole graph ran on this worker alone for half a second, with the
    // other fourteen idle.
    const bool wholeGraph = WholeGraph(frame);
    if (spawns_ && (context_.OthersIdle(frame.liveCount) || (wholeGraph && context_.spawner != nullptr && context_.spawner->Started()))) return false;
    frame.watched = false;
    // The whole graph's level is held wide, which shows its progress.
    if (!wholeGraph && size_ <= compactLimit_ && width_ == WordsFor(static_cast<std::size_t>(size_))) {
      if (!HoldCompact(rows_, static_cast<std::size_t>(size_), labels_, frame.live, frame.common)) return false;
    } else {
      std::vector<Word> outside(width_);
      for (std::size_t w = 0; w < width_; ++w) outside[w] = frame.common[w] & ~frame.live[w];
      if (!HoldAndWrite(frame.live, outside.data(), nullptr, wholeGraph)) return false;
    }
    chooser_.WalkWent(false);
    return true;
  }

  // Starts a level: its points without a neighbour inside it are candidates at once (in
  // index order); the others are its live points.
  void Enter(Frame& child) {
    child.liveCount = 0;
    child.degreeSum = 0;
    for (std::size_t w = child.lo; w < child.hi; ++w) {
      for (Word bits = child.live[w]; bits != 0; bits &= bits - 1) {
        const int point = BitIndex(w, bits);
        Tally(child, point, degrees_[static_cast<std::size_t>(point)]);
      }
    }
    Shrink(child);
    Watch(child);
  }

  // A live point with its degree inside the level: counted, or a candidate once it has none.
  void Tally(Frame& frame, int point, int degree) {
    if (degree == 0) {
      ClearBit(frame.live, static_cast<std::size_t>(point));
      EmitSingle(frame, point);
    } else {
      ++frame.liveCount;
      frame.degreeSum += degree;
    }
  }

  void EmitSingle(const Frame& frame, int point) {
    const Word* row = Row(point);
    for (std::size_t w = 0; w < width_; ++w) {
      if ((frame.common[w] & row[w]) != 0) return;
    }
    line_.assign(clique_.begin(), clique_.end());
    line_.push_back(Label(point));
    WriteClique(report_, line_);
  }

  // The live points form a complete graph: one candidate with all of them.
  void EmitRemainder(const Frame& frame) {
    Word* extenders = scratch_.data();
    std::copy(frame.common, frame.common + width_, extenders);
    bool open = true;
    for (std::size_t w = frame.lo; w < frame.hi && open; ++w) {
      for (Word bits = frame.live[w]; bits != 0 && open; bits &= bits - 1) {
        const Word* row = Row(BitIndex(w, bits));
        Word any = 0;
        for (std::size_t v = 0; v < width_; ++v) any |= (extenders[v] &= row[v]);
        open = any != 0;
      }
    }
    if (open) return;
    line_.assign(clique_.begin(), clique_.end());
    ForEachBit(frame.live, frame.lo, frame.hi, [&](int point) { line_.push_back(Label(point)); });
    WriteClique(report_, line_);
  }

  SearchContext& context_;
  ReportWriter& report_;
  FormChooser& chooser_;
  const SearchTuning& tuning_;
  PointList& clique_;
  std::shared_ptr<const NeighbourLists> lists_;  // sparse graphs only
  std::shared_ptr<const RowSpace> space_;  // the rows, when they are a narrower walk's own
  const bool spawns_;  // the rows outlive every level handed out: the whole graph's, or shared
  const std::size_t width_;
  const int size_;
  const Word* rows_;
  const std::int16_t* labels_;
  bool nested_ = false;
  // A level of the whole graph's runs on this walk's stack, compact or narrower (kept on
  // several workers only, for GiveRest).
  bool inWholeChild_ = false;
  struct LevelSize {
    int points = 0;
    double density = 0;
  };
  LevelSize wholeChild_;            // that level at its start
  std::uint64_t wholeChildren_ = 0;  // levels of the whole graph's run here so far
  std::uint64_t restAskedAt_ = ~std::uint64_t{0};  // the count then, when GiveRest last looked at one
  bool restGiven_ = false;          // the rest of the whole graph's level was handed out
  const int compactLimit_;
  const int compactLive_;
  int topTotal_ = 0;
  WordStack arena_;
  std::vector<Frame> frames_;
  std::vector<std::int32_t> degrees_;
  std::vector<std::int32_t> losses_;     // all zero between passes; see Pass
  std::vector<std::int32_t> saved_;
  std::vector<std::int32_t> nextDegrees_;
  std::vector<Word> scratch_;
  std::vector<int> rootBounds_;  // for each word, no live point of the bottom level has a higher degree
  LevelMembers members_;                 // of the level being re-indexed
  std::vector<Word> localRows_;          // rows of the level being re-indexed into a compact space
  std::vector<std::int16_t> localLabels_;
  std::shared_ptr<RowSpace> narrower_;   // rows of the level being re-indexed into narrower rows
  std::size_t compactWidth_ = 1;
  std::vector<Word> covered_;
  std::vector<std::int16_t> line_;
};

}  // namespace

void WalkGraph(const Graph& graph, SearchContext& context, PointList& clique) {
  WideWalk walk(graph.connections.data(), graph.rowWords, graph.pointCount, nullptr, context, clique);
  walk.RunWhole(graph.degrees);
}

}  // namespace cliques
