// Ordered groups: a level run by finding its cliques first and putting them in order after.
//
// What a level writes is fixed by the level alone: the maximal cliques of the whole graph
// that hold the clique so far and otherwise only points of the level. A pivoting search finds
// exactly those, in an order of its own, and skips the many branches where the walk would go
// down and come back empty-handed. The order of the walk is then recovered from the level's
// passes (level.h): entry candidates first, by index; then, pass by pass, the cliques that
// hold that pass's pivot and no earlier one, each such group in the order of the pivot's
// level; the complete remainder last. A level's passes depend on the level alone, never on
// what its groups hold, so they are replayed only as far as needed: a group of one clique is
// written as it is, and once at most one clique is left, it is written and the level is done.
// Levels that hold nothing are never built.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "byte_degrees.h"
#include "clique_estimate.h"
#include "clique_finder.h"
#include "clique_output.h"
#include "compact_set.h"
#include "level.h"
#include "ordered_memory.h"

namespace cliques {

template <std::size_t W>
class OrderedGroups {
 public:
  using Set = CompactSet<W>;

  // `rows` are the rows of the compact space, one per point; they must outlive this.
  OrderedGroups(const Set* rows, ReportWriter& report) : rows_(rows), report_(report) {}

  // Finds the cliques of a level: `points` are its points in play, `outside` the points
  // outside it that are joined to all of the clique so far, any of which may extend a
  // candidate. Keeps each clique as the set of its points in the level and returns true,
  // unless keeping them takes more than `hold` allows, or is expected to (clique_estimate.h):
  // then it keeps nothing and returns false. A level expected to fit may take the hold's
  // MostIfExpected(). The memory stays held until the hold is released.
  bool Collect(const Set& points, const Set& outside, OrderedHold& hold) {
    Clear();
    const int count = Count(points);
    auto degrees = [&](auto&& take) { ForEach(points, [&](int point) { take(CountAnd(rows_[point], points)); }); };
    const Expected expected =
        ExpectedAgainst(count, degrees, Count(outside), static_cast<double>(hold.MostIfExpected()), [](int) { return double{sizeof(Set)}; });
    if (expected == Expected::kOver) return false;
    if (expected == Expected::kWithin) hold.Expect();
    auto keep = [&](const Set& clique) {
      if (!hold.Allow((found_.size() + 1) * sizeof(Set))) return false;
      found_.push_back(clique);
      return true;
    };
    auto step = [&] { report_.Tick(); };
    CliqueFinder<W, decltype(keep), decltype(step)> finder(rows_, keep, step);
    if (finder.Find(points, outside, Set{})) return true;
    Clear();
    return false;
  }

  // Cliques found elsewhere: each as the set of its points here, with a number of the
  // caller's, which Write hands back with it.
  void Clear() {
    found_.clear();
    ids_.clear();
  }
  void Keep(const Set& clique, std::uint32_t id) {
    found_.push_back(clique);
    ids_.push_back(id);
  }
  // A clique without a number: a level keeps its cliques all with numbers or all without.
  void Keep(const Set& clique) { found_.push_back(clique); }
  // Cliques without numbers, all at once, in place of any kept.
  void Adopt(std::vector<Set> cliques) {
    found_ = std::move(cliques);
    ids_.clear();
  }
  // Room for `count` cliques, kept next (with numbers if `numbered`): grown clique by
  // clique, the arrays were copied over and over.
  void Reserve(std::size_t count, bool numbered) {
    found_.reserve(count);
    if (numbered) ids_.reserve(count);
  }

  // Writes the kept cliques of the level on `points` in the order of the search: emit(set,
  // id) for each, with the set of its points here and its number (the caller's, or 0), or
  // emit(id) where emit takes the number alone (then no set is made back from a squeezed
  // space for it). Stops once the report has failed. split(next, cliques) may take a
  // pivot's group of two or more cliques, with its level `next`, to be written elsewhere in
  // its place (on another worker): it returns true then.
  template <typename Emit, typename Split>
  void Write(const Set& points, Emit&& emit, Split&& split) {
    if (!found_.empty()) Replay(points, 0, found_.size(), emit, split);
  }
  template <typename Emit>
  void Write(const Set& points, Emit&& emit) {
    Write(points, emit, [](const Set&, std::span<const Set>) { return false; });
  }

 private:
  // Writes found_[lo, hi), the cliques of the level on `points`, in search order. The range
  // is reordered in place: each group is gathered at the front of what is left.
  template <typename Emit, typename Split>
  void Replay(const Set& points, std::size_t lo, std::size_t hi, Emit& emit, Split& split) {
    if constexpr (kKeepsDegrees) {
      ByteDegrees<W> degrees(rows_, points);
      ReplayWith(points, lo, hi, emit, split, &degrees);
    } else {
      ReplayWith(points, lo, hi, emit, split, nullptr);
    }
  }

  // Levels of spaces this narrow keep their degrees (byte_degrees.h).
  static constexpr bool kKeepsDegrees = W <= 4;
  using Degrees = std::conditional_t<kKeepsDegrees, ByteDegrees<std::min<std::size_t>(W, 4)>, void>;

  // The same with the level's degrees kept in `degrees` where the space is narrow (else null).
  template <typename Emit, typename Split>
  void ReplayWith(const Set& points, std::size_t lo, std::size_t hi, Emit& emit, Split& split, Degrees* degrees) {
    Set live = points;
    std::size_t left = lo;  // found_[lo, left) are written
    bool first = true;
    for (;;) {
      if (hi - left <= 1 || report_.Stopped()) {
        if (hi - left == 1 && !report_.Stopped()) Hand(left, emit);
        return;
      }
      report_.Tick();
      Set isolated{};
      LevelLook look;
      if constexpr (kKeepsDegrees) {
        if (first) isolated = degrees->Zero(live);
        look.pivot = degrees->Pivot();
        look.degree = look.pivot < 0 ? 0 : 1;  // only whether it has a neighbour matters here
      } else {
        look = LookAtLevel<W>(rows_, live, Count(live), [&](int point, int degree) {
          if (degree == 0) Add(isolated, point);
          return first;  // the first look must find every point without a neighbour
        });
      }
      if (first && Any(isolated)) {
        // Entry candidates: the cliques whose only point here has no neighbour here.
        live = AndNot(live, isolated);
        left = Gather(left, hi, [&](const Set& clique) { return Meets(clique, isolated); });
        SortBy(lo, left, [&](const Set& clique) { return First(And(clique, isolated)); });
        for (std::size_t i = lo; i < left; ++i) Hand(i, emit);
        if (hi - left <= 1) continue;
        if (look.degree <= 0) return;  // never: every other clique holds an edge of the level
      }
      first = false;
      const int pivot = look.pivot;
      const Set next = And(rows_[pivot], live);
      const std::size_t start = left;
      const std::size_t pivotWord = static_cast<std::size_t>(pivot / kWordBits);
      const unsigned pivotBit = static_cast<unsigned>(pivot % kWordBits);
      left = Gather(left, hi, [&](const Set& clique) { return (WordOf(clique, pivotWord) >> pivotBit) & 1u; });
      if (left - start == 1) {
        Hand(start, emit);
      } else if (left - start > 1 && !split(next, std::span<const Set>(found_.data() + start, left - start))) {
        // A level that fits half the words goes on in a space of its own.
        if (left - start < kSqueezeCliques || !WithHalfWidth<W>(Count(next), [&](auto v) { ReplaySqueezed<decltype(v)::value>(next, start, left, emit); })) {
          Replay(next, start, left, emit, split);
        }
      }
      if (hi - left <= 1) continue;
      if constexpr (kKeepsDegrees) {
        live = RetireKept<W>(rows_, live, pivot, next, *degrees);
      } else {
        live = Retire<W>(rows_, live, pivot, next, [](int) {});
      }
    }
  }

  // Word `w` of `set`, picked without an index into it where the space is narrow: indexed,
  // the set, held in registers, was stored and read back for every clique of a pass.
  static Word WordOf(const Set& set, std::size_t w) {
    if constexpr (W == 1) {
      return set[0];
    } else if constexpr (W == 2) {
      return w == 0 ? set[0] : set[1];
    } else {
      return set[w];
    }
  }

  // Groups of this many cliques or more are replayed in a squeezed space: for fewer, making
  // the space costs more than its narrower passes save.
  static constexpr std::size_t kSqueezeCliques = 16;

  template <typename Emit>
  static constexpr bool kNumbersOnly = std::is_invocable_v<Emit&, std::uint32_t>;

  template <typename Emit>
  void Hand(std::size_t i, Emit& emit) {
    const std::uint32_t id = ids_.empty() ? std::uint32_t{0} : ids_[i];
    if constexpr (kNumbersOnly<Emit>) {
      emit(id);
    } else {
      emit(found_[i], id);
    }
  }

  // The pivot's level on `next`, with its cliques found_[lo, hi), replayed in a space of V
  // words made of the points of `next`. What the cliques hold outside `next` (the pivots
  // above) is the same for all of them and is put back as they are written.
  template <std::size_t V, typename Emit>
  void ReplaySqueezed(const Set& next, std::size_t lo, std::size_t hi, Emit& emit) {
    std::vector<CompactSet<V>> rows;
    std::vector<int> list;
    const SqueezeMap<W, V> map = Squeeze<W, V>(rows_, next, rows, list);
    OrderedGroups<V> inner(rows.data(), report_);
    inner.Reserve(hi - lo, !ids_.empty());
    for (std::size_t i = lo; i < hi; ++i) {
      // Without numbers here, none are carried below: each would be moved at every pass.
      if (ids_.empty()) {
        inner.Keep(map.Pack(found_[i]));
      } else {
        inner.Keep(map.Pack(found_[i]), ids_[i]);
      }
    }
    CompactSet<V> all{};
    for (std::size_t a = 0; a < list.size(); ++a) Add(all, static_cast<int>(a));
    if constexpr (kNumbersOnly<Emit>) {
      inner.Write(all, [&](std::uint32_t id) { emit(id); });
    } else {
      const Set above = AndNot(found_[lo], next);
      inner.Write(all, [&](const CompactSet<V>& clique, std::uint32_t id) { emit(Or(above, map.Unpack(clique)), id); });
    }
  }

  // Sorts found_[lo, hi) by key(clique), keys distinct. Entry candidates are mostly few.
  template <typename Key>
  void SortBy(std::size_t lo, std::size_t hi, Key&& key) {
    if (hi - lo > 32) {
      std::vector<std::pair<int, std::size_t>> order;
      for (std::size_t i = lo; i < hi; ++i) order.emplace_back(key(found_[i]), i);
      std::sort(order.begin(), order.end());
      std::vector<Set> sets;
      std::vector<std::uint32_t> ids;
      for (const auto& entry : order) {
        sets.push_back(found_[entry.second]);
        if (!ids_.empty()) ids.push_back(ids_[entry.second]);
      }
      std::copy(sets.begin(), sets.end(), found_.begin() + static_cast<std::ptrdiff_t>(lo));
      if (!ids_.empty()) std::copy(ids.begin(), ids.end(), ids_.begin() + static_cast<std::ptrdiff_t>(lo));
      return;
    }
    for (std::size_t i = lo + 1; i < hi; ++i) {
      const Set clique = found_[i];
      const std::uint32_t id = ids_.empty() ? 0 : ids_[i];
      const int k = key(clique);
      std::size_t j = i;
      for (; j > lo && key(found_[j - 1]) > k; --j) {
        found_[j] = found_[j - 1];
        if (!ids_.empty()) ids_[j] = ids_[j - 1];
      }
      found_[j] = clique;
      if (!ids_.empty()) ids_[j] = id;
    }
  }

  // Moves the cliques of found_[from, hi) that `in` selects to its front; returns where
  // the rest starts. Branch-free, since which cliques a pivot holds is anyone's guess.
  template <typename In>
  std::size_t Gather(std::size_t from, std::size_t hi, In&& in) {
    std::size_t to = from;
    if (ids_.empty()) {
      for (std::size_t i = from; i < hi; ++i) {
        const Set clique = found_[i];
        const bool selected = in(clique);
        found_[i] = found_[to];
        found_[to] = clique;
        to += selected ? 1 : 0;
      }
    } else {
      for (std::size_t i = from; i < hi; ++i) {
        const Set clique = found_[i];
        const std::uint32_t id = ids_[i];
        const bool selected = in(clique);
        found_[i] = found_[to];
        ids_[i] = ids_[to];
        found_[to] = clique;
        ids_[to] = id;
        to += selected ? 1 : 0;
      }
    }
    return to;
  }

  const Set* rows_;
  ReportWriter& report_;
  std::vector<Set> found_;
  std::vector<std::uint32_t> ids_;  // empty unless the cliques came with numbers
};

}  // namespace cliques
