// A pivoting search for the maximal cliques of a level, in no particular order, on a
// compact space. The ordered groups use it to learn what a level holds before they order it.
#pragma once

#include <cstddef>
#include <vector>

#include "compact_set.h"

namespace cliques {

// Calls found(clique) for every set `r` ∪ Q with Q a non-empty set of points of `p` that is
// a clique no point of `p` or `x` extends. `found` returns false to stop the search; Find
// then returns false too. `step()` is called once per branch, for progress.
template <std::size_t W, typename Found, typename Step>
class CliqueFinder {
 public:
  using Set = CompactSet<W>;

  CliqueFinder(const Set* rows, Found& found, Step& step) : rows_(rows), found_(found), step_(step) {}

  bool Find(const Set& p, const Set& x, const Set& r) {
    if (!Any(p)) return true;
    Expand(p, x, r);
    return !stopped_;
  }

 private:
  // `p`: points that may still join the clique `r` (not empty); `x`: points that may not
  // but would extend it. Only points of p that the pivot (the point of p or x with most
  // neighbours in p) misses start a branch: a clique that skips all of them could take the
  // pivot as well.
  void Expand(Set p, Set x, const Set& r) {
    step_();
    const int size = Count(p);
    if (size <= 2) return ExpandSmall(p, x, r);
    // A branch whose points fit half the words goes on in a space of its own, unless it is
    // small enough that making the space costs more than its narrower steps save.
    if (size >= kSqueezePoints && WithHalfWidth<W>(Count(Or(p, x)), [&](auto v) { Squeezed<decltype(v)::value>(p, x, r); })) {
      return;
    }
    int pivot = -1;
    int best = -1;
    for (std::size_t w = 0; w < W; ++w) {
      for (Word bits = x[w]; bits != 0; bits &= bits - 1) {
        const int point = static_cast<int>(w) * kWordBits + std::countr_zero(bits);
        const int degree = CountAnd(rows_[point], p);
        if (degree == size) return;  // it extends every clique of this branch
        if (degree > best) {
          best = degree;
          pivot = point;
        }
      }
    }
    for (std::size_t w = 0; w < W && best < size - 1; ++w) {
      for (Word bits = p[w]; bits != 0 && best < size - 1; bits &= bits - 1) {
        const int point = static_cast<int>(w) * kWordBits + std::countr_zero(bits);
        const int degree = CountAnd(rows_[point], p);
        const bool better = degree > best;
        best = better ? degree : best;
        pivot = better ? point : pivot;
      }
    }
    const Set branches = AndNot(p, rows_[pivot]);
    for (std::size_t w = 0; w < W; ++w) {
      for (Word bits = branches[w]; bits != 0; bits &= bits - 1) {
        const int point = static_cast<int>(w) * kWordBits + std::countr_zero(bits);
        const Set& row = rows_[point];
        const Set nextP = And(p, row);
        const Set nextX = And(x, row);
        Set nextR = r;
        Add(nextR, point);
        if (Any(nextP)) {
          Expand(nextP, nextX, nextR);
        } else if (!Any(nextX) && !found_(nextR)) {
          stopped_ = true;
        }
        if (stopped_) return;
        Remove(p, point);
        Add(x, point);
      }
    }
  }

  // The same for one or two points in `p`, which most branches of a dense level end with: each
  // clique is known at once, and maximal unless a point of `x` is joined to all of it.
  void ExpandSmall(const Set& p, const Set& x, const Set& r) {
    const int a = First(p);
    Set rest = p;
    Remove(rest, a);
    if (!Any(rest)) return Report(r, a, rows_[a], x);
    const int b = First(rest);
    if (Has(rows_[a], b)) {
      Set both = r;
      Add(both, a);
      return Report(both, b, And(rows_[a], rows_[b]), x);
    }
    Report(r, a, rows_[a], x);
    if (!stopped_) Report(r, b, rows_[b], x);
  }
  // Reports r ∪ {point} unless a point of `x` lies in `joined`, the points joined to all of it.
  void Report(const Set& r, int point, const Set& joined, const Set& x) {
    if (Meets(joined, x)) return;
    Set clique = r;
    Add(clique, point);
    if (!found_(clique)) stopped_ = true;
  }

  static constexpr int kSqueezePoints = 32;  // in `p`

  template <std::size_t V>
  void Squeezed(const Set& p, const Set& x, const Set& r) {
    std::vector<CompactSet<V>> rows;
    std::vector<int> list;
    const Set members = Or(p, x);
    const SqueezeMap<W, V> map = Squeeze<W, V>(rows_, members, rows, list);
    const CompactSet<V> localP = map.Pack(p);
    const CompactSet<V> localX = map.Pack(x);
    auto lift = [&](const CompactSet<V>& clique) { return found_(Or(r, map.Unpack(clique))); };
    CliqueFinder<V, decltype(lift), Step> inner(rows.data(), lift, step_);
    if (!inner.Find(localP, localX, CompactSet<V>{})) stopped_ = true;
  }

  const Set* rows_;
  Found& found_;
  Step& step_;
  bool stopped_ = false;
};

}  // namespace cliques
