// The walk of a compact space: levels of at most 64·W points, re-indexed so that every set
// is W words, run pass by pass as level.h says.
//
// A new level is walked where the walk has lately gone well, and given up to the ordered
// groups (ordered_groups.h) part way if it wastes steps (form_choice.h); otherwise it runs as
// ordered groups from the start. A level with more cliques than the ordered groups may keep
// is walked in any case. A level is cut as soon as an
// outside point of the common neighbourhood reaches all of it: nothing it holds could be
// maximal. On several workers a walk hands out the levels it finds while others wait for
// work; the space is shared with them, so it lives as long as any of them runs. Recursion
// depth is bounded by 64·W.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "clique_output.h"
#include "compact_set.h"
#include "form_choice.h"
#include "graph.h"
#include "level.h"
#include "ordered_groups.h"
#include "search_context.h"

namespace cliques {

// `rows[a]` is the row of local point a; `labels[a]` its input number. Points in play have
// ascending labels (index order is input order); the others, which can only extend
// candidates, lie between them anywhere.
template <std::size_t W>
struct CompactSpace {
  std::vector<CompactSet<W>> rows;
  std::vector<std::int16_t> labels;
};

template <std::size_t W>
class CompactSearch {
 public:
  using Set = CompactSet<W>;
  using Space = CompactSpace<W>;

  // A search of `space`; `outer` is the clique of the levels above the space, ascending.
  CompactSearch(std::shared_ptr<const Space> space, std::vector<std::int16_t> outer, SearchContext& context)
      : space_(std::move(space)),
        rows_(space_->rows.data()),
        labels_(space_->labels),
        context_(context),
        report_(context.report),
        outer_(std::move(outer)),
        orderedMost_(context.tuning.orderedBytes / sizeof(Set)),  // 0: no ordered groups
        groups_(rows_, report_) {}

  // Runs the level on `points` (a pivot's live neighbours, or every point at the top) whose
  // clique so far is `outer` and the points of `chosen`; `common` holds every point joined
  // to all of that clique. `nested` is false only for the level of the whole graph. A nested
  // level is entered only once no point of `common` outside `points` is joined to all of
  // them.
  void Run(const Set& points, const Set& common, bool nested, const Set& chosen = Set{}) {
    chosen_ = chosen;
    if (nested) {
      Child(points, common);
      return;
    }
    // The whole graph: points without a connection are no candidates here.
    Set connected{};
    ForEach(points, [&](int point) {
      if (Meets(rows_[point], points)) Add(connected, point);
    });
    if (context_.tuning.orderedRoot && orderedMost_ > 0) {
      OrderedHold hold;
      hold.Begin(context_.memory, context_.HoldBytes());
      if (groups_.Collect(connected, Set{}, hold)) {
        groups_.Write(connected, [&](const Set& clique, std::uint32_t) { Emit(clique); });
        return;
      }
    }
    Walk(points, common, false);
  }

  // Runs the nested level on `points`, whose clique so far is `outer` and the points of
  // `chosen`, as ordered groups; false, with nothing written, if it holds too many cliques
  // for them.
  bool Hold(const Set& points, const Set& common, const Set& chosen = Set{}) {
    chosen_ = chosen;
    return HoldAndWrite(points, common);
  }

 private:
  // A nested level: walked where the walk has lately gone well, as ordered groups where it
  // has not, and walked after all where it holds more cliques than the ordered groups may
  // keep.
  void Child(const Set& points, const Set& common) {
    if (orderedMost_ > 0 && !context_.chooser.Walk() && !context_.OthersIdle(Count(points))) {
      if (HoldAndWrite(points, common)) return;
    }
    Walk(points, common, true);
  }

  // Runs the level on `points` as ordered groups; false if it holds too many cliques for them.
  bool HoldAndWrite(const Set& points, const Set& common) {
    if (orderedMost_ == 0) return false;
    OrderedHold hold;
    context_.BeginHold(hold, Count(points));
    if (!groups_.Collect(points, AndNot(common, points), hold)) return false;
    WriteGroups(points);
    return true;
  }

  // Writes the cliques the ordered groups hold, of the level on `points`, handing out large
  // groups to other workers where they wait for work.
  void WriteGroups(const Set& points) {
    groups_.Write(
        points, [&](const Set& clique, std::uint32_t) { Emit(Or(chosen_, clique)); },
        [&](const Set& next, std::span<const Set> cliques) {
          if (cliques.size() < kSpawnCliques || !context_.ShouldSpawn(Count(next), [&] { return Density(next); })) return false;
          context_.spawner->Spawn(report_, [space = space_, outer = outer_, chosen = chosen_, next,
                                            cliques = std::vector<Set>(cliques.begin(), cliques.end())](SearchContext& context) mutable {
            CompactSearch search(space, outer, context);
            search.chosen_ = chosen;
            search.groups_.Adopt(std::move(cliques));  // a task runs once
            search.WriteGroups(next);
          });
          return true;
        });
  }

  // Groups smaller than this are written where they are: handing them out costs more.
  static constexpr std::size_t kSpawnCliques = 16;

  void Walk(const Set& points, const Set& common, bool nested) {
    Set isolated{};
    ForEach(points, [&](int point) {
      if (!Meets(rows_[point], points)) Add(isolated, point);
    });
    Set live = AndNot(points, isolated);
    if (nested) {
      // Entry candidates; one is maximal unless a point of the common neighbourhood reaches it.
      ForEach(isolated, [&](int point) {
        if (!Meets(rows_[point], common)) {
          Set members = chosen_;
          Add(members, point);
          Emit(members);
        }
      });
    }
    const int total = nested ? 0 : Count(live);
    const WalkWatch watch(report_, Count(live));
    bool watching = orderedMost_ > 0;
    for (;;) {
      const int count = Count(live);
      if (!nested) report_.TopLevelProgress(total - count, total);
      if (count == 0 || report_.Stopped()) break;  // nothing more can reach a failed report
      report_.Tick();
      if (watching && watch.Wasteful()) {
        // The rest of the level, its live points now, goes to the ordered groups, if they
        // can keep its cliques; else the walk goes on, unwatched.
        if (HoldAndWrite(live, common)) {
          context_.chooser.WalkWent(false);
          return;
        }
        watching = false;
      }

      // The pivot, completeness, and the outside points joined to every live point.
      Set reach = common;
      bool reaching = true;
      const LevelLook look = LookAtLevel<W>(rows_, live, count, [&](int point, int) {
        if (!reaching) return false;  // settled: no outside point reaches every live point
        reach = And(reach, rows_[point]);
        reaching = Any(reach);
        return reaching;
      });
      // An outside point joined to every live point extends every candidate left here, the
      // complete remainder included.
      if (reaching) break;
      if (look.complete) {
        Emit(Or(chosen_, live));
        break;
      }

      const int pivot = look.pivot;
      const Set& pivotRow = rows_[pivot];
      const Set next = And(pivotRow, live);
      // Meanwhile `reach` gathers the points of the new level's common neighbourhood that are
      // joined to all of its points: if any, nothing there can be maximal.
      const Set nextCommon = And(common, pivotRow);
      reach = nextCommon;
      live = Retire<W>(rows_, live, pivot, next, [&](int point) { reach = And(reach, rows_[point]); });
      if (Any(reach)) continue;
      Set chosen = chosen_;
      Add(chosen, pivot);
      if (context_.ShouldSpawn(Count(next), [&] { return Density(next); })) {
        context_.spawner->Spawn(report_, [space = space_, outer = outer_, next, nextCommon, chosen](SearchContext& context) {
          CompactSearch(space, outer, context).Run(next, nextCommon, true, chosen);
        });
        continue;
      }
      const Set above = chosen_;
      chosen_ = chosen;
      Child(next, nextCommon);
      chosen_ = above;
    }
    if (watching) context_.chooser.WalkWent(true);
  }

  // The share of the pairs of `points` (two or more) that are joined.
  double Density(const Set& points) const {
    int ends = 0;
    ForEach(points, [&](int point) { ends += CountAnd(rows_[point], points); });
    const double count = Count(points);
    return ends / (count * (count - 1));
  }

  // Writes the clique of the levels above this space merged with `members`, ascending. The
  // two ways are functions of their own: made in one, the loop of the lines without a merge
  // read the labels' address back from the stack at every number, for the registers that the
  // merge needs. Kept out of its callers, so that they are made as before.
  [[gnu::noinline]] void Emit(const Set& members) {
    if (outer_.empty()) return EmitAlone(members);
    EmitMerged(members);
  }
  // Most lines of a graph that fits one space: nothing to merge.
  [[gnu::noinline]] void EmitAlone(const Set& members) {
    const std::int16_t* const labelsBegin = labels_.data();
    report_.WriteCliqueLine(static_cast<std::size_t>(Count(members)), [&](auto&& put) {
      const std::int16_t* const labels = labelsBegin;  // copied out, as below
      ForEach(members, [&](int point) { put(labels[static_cast<unsigned>(point)]); });
    });
  }
  [[gnu::noinline]] void EmitMerged(const Set& members) {
    const std::int16_t* const labelsBegin = labels_.data();
    const std::int16_t* const outerBegin = outer_.data();
    const std::int16_t* const outerEnd = outer_.data() + outer_.size();
    report_.WriteCliqueLine(outer_.size() + static_cast<std::size_t>(Count(members)), [&](auto&& put) {
      // Copied out of the captures, which the text written could alias: read there, each was
      // read (and the cursor stored) again at every number, a third of a line's time.
      const std::int16_t* const labels = labelsBegin;
      const std::int16_t* const last = outerEnd;
      const std::int16_t* above = outerBegin;
      ForEach(members, [&](int point) {
        const std::int16_t label = labels[static_cast<unsigned>(point)];
        while (above != last && *above < label) put(*above++);
        put(label);
      });
      for (; above != last; ++above) put(*above);
    });
  }

  const std::shared_ptr<const Space> space_;
  const Set* rows_;
  const std::vector<std::int16_t>& labels_;
  SearchContext& context_;
  ReportWriter& report_;
  const std::vector<std::int16_t> outer_;  // the clique above this space, ascending
  const std::size_t orderedMost_;
  OrderedGroups<W> groups_;
  Set chosen_{};  // pivots of this space's levels on the current path
};

}  // namespace cliques
