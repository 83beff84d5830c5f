// The walk of a compact space: levels of at most 64·W points, re-indexed so that every set
// is W words, run pass by pass as level.h says.
//
// Each new level is first offered to the ordered groups (ordered_groups.h), which find its
// cliques with a pivoting search and put them in order; only a level with more cliques than
// that may hold is walked here, pass by pass, its own new levels offered again. A level is
// cut as soon as an outside point of the common neighbourhood reaches all of it: nothing it
// holds could be maximal. Recursion depth is bounded by 64·W.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "clique_output.h"
#include "compact_set.h"
#include "form_choice.h"
#include "graph.h"
#include "level.h"
#include "ordered_groups.h"

namespace cliques {

template <std::size_t W>
class CompactSearch {
 public:
  using Set = CompactSet<W>;

  // `rows[a]` is the row of local point a; `labels[a]` its input number. Points in play
  // have ascending labels (index order is input order); the others, which can only extend
  // candidates, lie between them anywhere. `outer` is the clique of the levels above this
  // space, ascending. A level holding more than `orderedMost` cliques is walked.
  CompactSearch(const std::vector<Set>& rows, const std::vector<std::int16_t>& labels, std::vector<std::int16_t> outer,
                ReportWriter& report, std::size_t orderedMost, bool orderedRoot, FormChooser& chooser)
      : rows_(rows.data()),
        labels_(labels),
        report_(report),
        outer_(std::move(outer)),
        orderedMost_(orderedMost),
        orderedRoot_(orderedRoot),
        chooser_(chooser),
        groups_(rows_, report) {}

  // Runs the level on `points` (a pivot's live neighbours, or every point at the top) whose
  // clique so far is `outer`; `common` holds every point joined to all of that clique.
  // `nested` is false only for the level of the whole graph. A nested level is entered
  // only once no point of `common` outside `points` is joined to all of them.
  void Run(const Set& points, const Set& common, bool nested) {
    if (nested) {
      Child(points, common);
      return;
    }
    // The whole graph: points without a connection are no candidates here.
    Set connected{};
    ForEach(points, [&](int point) {
      if (Meets(rows_[point], points)) Add(connected, point);
    });
    if (orderedRoot_ && orderedMost_ > 0 && groups_.Collect(connected, Set{}, orderedMost_)) {
      groups_.Write(connected, [&](const Set& clique, std::uint32_t) { Emit(clique); });
      return;
    }
    Walk(points, common, false);
  }

 private:
  // A nested level: walked as a trial where the walk has lately gone well (inside a trial,
  // simply walked), as ordered groups where it has not or its trial failed, and walked after
  // all where it holds more cliques than the ordered groups may keep.
  void Child(const Set& points, const Set& common) {
    if (orderedMost_ > 0 && !report_.InTrial()) {
      if (chooser_.TryWalk()) {
        const std::uint64_t trial = report_.BeginTrial(FormChooser::TrialAllowance(Count(points)));
        Walk(points, common, true);
        const bool well = report_.EndTrial(trial);
        chooser_.WalkWent(well);
        if (well) return;
      }
      if (groups_.Collect(points, AndNot(common, points), orderedMost_)) {
        groups_.Write(points, [&](const Set& clique, std::uint32_t) { Emit(Or(chosen_, clique)); });
        return;
      }
    }
    Walk(points, common, true);
  }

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
    for (;;) {
      const int count = Count(live);
      if (!nested) report_.TopLevelProgress(total - count, total);
      if (count == 0 || report_.Stopped()) return;  // nothing more can reach a failed report
      report_.Tick();

      // The pivot, completeness, and the outside points joined to every live point.
      Set reach = common;
      bool reaching = true;
      const LevelLook look = LookAtLevel<W>(rows_, live, count, [&](int point, int) {
        reach = And(reach, rows_[point]);
        reaching = Any(reach);
        return reaching;
      });
      // An outside point joined to every live point extends every candidate left here, the
      // complete remainder included.
      if (reaching) return;
      if (look.complete) {
        Emit(Or(chosen_, live));
        return;
      }

      const int pivot = look.pivot;
      const Set& pivotRow = rows_[pivot];
      const Set next = And(pivotRow, live);
      // Meanwhile `reach` gathers the points of the new level's common neighbourhood that are
      // joined to all of its points: if any, nothing there can be maximal.
      const Set nextCommon = And(common, pivotRow);
      reach = nextCommon;
      live = Retire<W>(rows_, live, pivot, next, [&](int point) { reach = And(reach, rows_[point]); });
      if (!Any(reach)) {
        Add(chosen_, pivot);
        Child(next, nextCommon);
        Remove(chosen_, pivot);
      }
    }
  }

  // Writes the clique of the levels above this space merged with `members`, ascending.
  void Emit(const Set& members) {
    ++CliqueCount;
    report_.WriteCliqueLine(outer_.size() + static_cast<std::size_t>(Count(members)), [&](auto&& put) {
      auto outer = outer_.begin();
      ForEach(members, [&](int point) {
        const std::int16_t label = labels_[static_cast<std::size_t>(point)];
        while (outer != outer_.end() && *outer < label) put(*outer++);
        put(label);
      });
      for (; outer != outer_.end(); ++outer) put(*outer);
    });
  }

  const Set* rows_;
  const std::vector<std::int16_t>& labels_;
  ReportWriter& report_;
  const std::vector<std::int16_t> outer_;  // the clique above this space, ascending
  const std::size_t orderedMost_;
  const bool orderedRoot_;
  FormChooser& chooser_;
  OrderedGroups<W> groups_;
  Set chosen_{};  // pivots of this space's levels on the current path
};

}  // namespace cliques
