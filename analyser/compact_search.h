// The search on a level of at most 64·W points, re-indexed so that every set is W words.
//
// At this size a live degree is one popcount of (row AND live set), so nothing is stored per
// point: no degree arrays to lower, save or restore, just set operations. The steps and their
// order are those of the search on the whole graph (clique_search.cpp): entry candidates,
// complete remainder, pivot of largest live degree with the lowest index, retiring the pivot
// and the neighbours it covers, then the pivot's level. Recursion depth is bounded by 64·W.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "clique_output.h"
#include "graph.h"

namespace cliques {

template <int W>
class CompactSearch {
 public:
  using Set = std::array<Word, W>;

  // `rows[a]` is the row of local point a; `labels[a]` its input number. The points in play
  // are local indices; CurrentClique holds the clique of the levels above.
  // Points in play have ascending labels (index order is input order); the others, which
  // can only extend candidates, come after them.
  CompactSearch(const std::vector<Set>& rows, const std::vector<std::int16_t>& labels, ReportWriter& report)
      : rows_(rows), labels_(labels), report_(report), outer_(CurrentClique.begin(), CurrentClique.end()) {
    std::sort(outer_.begin(), outer_.end());
  }

  // Runs one level on `points` (a pivot's live neighbours, or every point at the top) whose
  // clique so far is CurrentClique plus nothing; `common` holds every point connected to the
  // whole of CurrentClique. `nested` is false only for the level of the whole graph.
  // A nested level is entered only once no point of `common` outside `points` is connected
  // to all of them (the level above tests that).
  void Level(const Set& points, const Set& common, bool nested) {
    Set isolated{};
    for (int w = 0; w < W; ++w) {
      for (Word bits = points[w]; bits != 0; bits &= bits - 1) {
        const int point = w * kWordBits + std::countr_zero(bits);
        if (!Meets(rows_[static_cast<std::size_t>(point)], points)) isolated[static_cast<std::size_t>(w)] |= Word{1} << (point % kWordBits);
      }
    }
    Set live = AndNot(points, isolated);
    Set reach;
    if (nested) {
      for (int w = 0; w < W; ++w) {
        for (Word bits = isolated[w]; bits != 0; bits &= bits - 1) {
          const int point = w * kWordBits + std::countr_zero(bits);
          if (!Meets(rows_[static_cast<std::size_t>(point)], common)) EmitOne(point);
        }
      }
    }
    const int total = nested ? 0 : Count(live);
    for (;;) {
      const int count = Count(live);
      if (!nested) report_.TopLevelProgress(total - count, total);
      if (count == 0 || report_.Failed()) return;  // nothing more can reach a failed report
      report_.Tick();

      // Pivot, completeness and the outside points reaching all live points, in one pass.
      int pivot = -1;
      int best = -1;
      bool complete = true;
      reach = common;
      bool reaching = true;
      for (int w = 0; w < W && (complete || best < count - 1 || reaching); ++w) {
        for (Word bits = live[w]; bits != 0; bits &= bits - 1) {
          const int point = w * kWordBits + std::countr_zero(bits);
          const Set& row = rows_[static_cast<std::size_t>(point)];
          reach = And(reach, row);
          reaching = Any(reach);
          const int degree = CountAnd(row, live);
          if (degree != count - 1) complete = false;
          if (degree > best) {
            best = degree;
            pivot = point;
          }
          if (!complete && best == count - 1 && !reaching) break;
        }
      }
      // An outside point connected to every live point extends every candidate left here,
      // the complete remainder included.
      if (reaching) return;
      if (complete) {
        Emit(Or(chosen_, live));
        return;
      }

      const Set& pivotRow = rows_[pivot];
      const Set next = And(pivotRow, live);
      Set rest = live;
      rest[pivot / kWordBits] &= ~(Word{1} << (pivot % kWordBits));
      const Set missed = AndNot(rest, next);
      // A neighbour of the pivot with no live neighbour outside the pivot's is covered.
      // Meanwhile `reach` gathers the points of the new level's common neighbourhood that
      // are connected to all of its points: if any, nothing there can be maximal.
      const Set nextCommon = And(common, pivotRow);
      reach = nextCommon;
      Set touched{};  // live neighbours of the covered points: only they can lose every neighbour
      bool anyCovered = false;
      for (int w = 0; w < W; ++w) {
        for (Word bits = next[w]; bits != 0; bits &= bits - 1) {
          const int point = w * kWordBits + std::countr_zero(bits);
          reach = And(reach, rows_[point]);
          if (!Meets(rows_[point], missed)) {
            rest[w] &= ~(Word{1} << (point % kWordBits));
            touched = Or(touched, rows_[point]);
            anyCovered = true;
          }
        }
      }
      // Points left without a live neighbour leave play too.
      if (anyCovered) {
        const Set kept = rest;
        const Set suspects = And(touched, kept);
        for (int w = 0; w < W; ++w) {
          for (Word bits = suspects[w]; bits != 0; bits &= bits - 1) {
            const int point = w * kWordBits + std::countr_zero(bits);
            if (!Meets(rows_[point], kept)) rest[w] &= ~(Word{1} << (point % kWordBits));
          }
        }
      }

      if (!Any(reach)) {
        const Word pivotBit = Word{1} << (pivot % kWordBits);
        CurrentClique.push_back(labels_[static_cast<std::size_t>(pivot)]);
        chosen_[static_cast<std::size_t>(pivot / kWordBits)] |= pivotBit;
        Level(next, nextCommon, true);
        chosen_[static_cast<std::size_t>(pivot / kWordBits)] &= ~pivotBit;
        CurrentClique.pop_back();
      }
      live = rest;
    }
  }

 private:
  static Set And(const Set& a, const Set& b) {
    Set r;
    for (int w = 0; w < W; ++w) r[w] = a[w] & b[w];
    return r;
  }
  static Set Or(const Set& a, const Set& b) {
    Set r;
    for (int w = 0; w < W; ++w) r[w] = a[w] | b[w];
    return r;
  }
  static Set AndNot(const Set& a, const Set& b) {
    Set r;
    for (int w = 0; w < W; ++w) r[w] = a[w] & ~b[w];
    return r;
  }
  static bool Meets(const Set& a, const Set& b) {
    Word any = 0;
    for (int w = 0; w < W; ++w) any |= a[w] & b[w];
    return any != 0;
  }
  static bool Any(const Set& a) {
    Word any = 0;
    for (int w = 0; w < W; ++w) any |= a[w];
    return any != 0;
  }
  static int Count(const Set& a) {
    int n = 0;
    for (int w = 0; w < W; ++w) n += std::popcount(a[w]);
    return n;
  }
  static int CountAnd(const Set& a, const Set& b) {
    int n = 0;
    for (int w = 0; w < W; ++w) n += std::popcount(a[w] & b[w]);
    return n;
  }

  void EmitOne(int point) {
    Set members = chosen_;
    members[static_cast<std::size_t>(point / kWordBits)] |= Word{1} << (point % kWordBits);
    Emit(members);
  }

  // Writes the clique of the levels above this search merged with `members`, ascending.
  void Emit(const Set& members) {
    line_.resize(outer_.size() + static_cast<std::size_t>(Count(members)));
    std::int16_t* at = line_.data();
    auto outer = outer_.begin();
    for (int w = 0; w < W; ++w) {
      for (Word bits = members[static_cast<std::size_t>(w)]; bits != 0; bits &= bits - 1) {
        const std::int16_t label = labels_[static_cast<std::size_t>(w * kWordBits + std::countr_zero(bits))];
        while (outer != outer_.end() && *outer < label) *at++ = *outer++;
        *at++ = label;
      }
    }
    std::copy(outer, outer_.end(), at);
    WriteSortedClique(report_, line_);
  }

  const std::vector<Set>& rows_;
  const std::vector<std::int16_t>& labels_;
  ReportWriter& report_;
  std::vector<std::int16_t> outer_;  // CurrentClique when this search began, ascending
  Set chosen_{};                     // pivots of this search's levels on the current path
  std::vector<std::int16_t> line_;
};

}  // namespace cliques
