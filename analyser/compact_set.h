// Point sets of a compact space: at most 64·W points, W words, passed by value.
//
// Levels that have shrunk to a few hundred points are re-indexed into such a space, where a
// live degree is one popcount of (row AND live set) and a set fits in registers, so nothing
// per point has to be stored, lowered or restored.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "graph.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cliques {

// Whether this processor has a parallel bit extract and deposit worth using: the first two
// generations of one maker's cores run them in microcode, many times slower than the plain
// loop over the bits.
inline bool HasFastBitMoves() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool has = __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2");
  return has;
#else
  return false;
#endif
}

template <std::size_t W>
using CompactSet = std::array<Word, W>;

template <std::size_t W>
inline CompactSet<W> And(const CompactSet<W>& a, const CompactSet<W>& b) {
  CompactSet<W> r;
  for (std::size_t w = 0; w < W; ++w) r[w] = a[w] & b[w];
  return r;
}
template <std::size_t W>
inline CompactSet<W> Or(const CompactSet<W>& a, const CompactSet<W>& b) {
  CompactSet<W> r;
  for (std::size_t w = 0; w < W; ++w) r[w] = a[w] | b[w];
  return r;
}
template <std::size_t W>
inline CompactSet<W> AndNot(const CompactSet<W>& a, const CompactSet<W>& b) {
  CompactSet<W> r;
  for (std::size_t w = 0; w < W; ++w) r[w] = a[w] & ~b[w];
  return r;
}
template <std::size_t W>
inline bool Any(const CompactSet<W>& a) {
  Word any = 0;
  for (std::size_t w = 0; w < W; ++w) any |= a[w];
  return any != 0;
}
template <std::size_t W>
inline bool Meets(const CompactSet<W>& a, const CompactSet<W>& b) {
  Word any = 0;
  for (std::size_t w = 0; w < W; ++w) any |= a[w] & b[w];
  return any != 0;
}
template <std::size_t W>
inline int Count(const CompactSet<W>& a) {
  int n = 0;
  for (std::size_t w = 0; w < W; ++w) n += std::popcount(a[w]);
  return n;
}
template <std::size_t W>
inline int CountAnd(const CompactSet<W>& a, const CompactSet<W>& b) {
  int n = 0;
  for (std::size_t w = 0; w < W; ++w) n += std::popcount(a[w] & b[w]);
  return n;
}
template <std::size_t W>
inline bool Has(const CompactSet<W>& a, int point) {
  return (a[static_cast<std::size_t>(point / kWordBits)] >> (point % kWordBits)) & 1u;
}
template <std::size_t W>
inline void Add(CompactSet<W>& a, int point) {
  a[static_cast<std::size_t>(point / kWordBits)] |= Word{1} << (point % kWordBits);
}
template <std::size_t W>
inline void Remove(CompactSet<W>& a, int point) {
  a[static_cast<std::size_t>(point / kWordBits)] &= ~(Word{1} << (point % kWordBits));
}
// The lowest point of a non-empty set.
template <std::size_t W>
inline int First(const CompactSet<W>& a) {
  for (std::size_t w = 0; w < W; ++w) {
    if (a[w] != 0) return static_cast<int>(w) * kWordBits + std::countr_zero(a[w]);
  }
  return -1;
}
// Calls visit(point) for each point of the set, in increasing order.
template <std::size_t W, typename Visit>
inline void ForEach(const CompactSet<W>& a, Visit&& visit) {
  for (std::size_t w = 0; w < W; ++w) {
    for (Word bits = a[w]; bits != 0; bits &= bits - 1) visit(static_cast<int>(w) * kWordBits + std::countr_zero(bits));
  }
}

// Packs the bits of a word that a fixed mask selects down to its low end, in order: six
// shift steps whatever the number of bits, with the moves worked out once per mask. Squeezing
// a dense level moves tens of bits per row, which a step per bit pays for one by one.
class BitPacker {
 public:
  BitPacker() = default;
  explicit BitPacker(Word mask) : mask_(mask) {
    Word m = mask;
    Word zerosBelow = ~m << 1;  // the unselected bits, one place up: each moves the bits above it
    for (std::size_t i = 0; i < kSteps; ++i) {
      // The bits with an odd count of those below them: they move by 2^i in this step.
      Word odd = zerosBelow ^ (zerosBelow << 1);
      odd ^= odd << 2;
      odd ^= odd << 4;
      odd ^= odd << 8;
      odd ^= odd << 16;
      odd ^= odd << 32;
      const Word moved = odd & m;
      move_[i] = moved;
      m = (m ^ moved) | (moved >> (1u << i));
      zerosBelow &= ~odd;
    }
  }
  Word Pack(Word bits) const {
    bits &= mask_;
    for (std::size_t i = 0; i < kSteps; ++i) {
      const Word moved = bits & move_[i];
      bits = (bits ^ moved) | (moved >> (1u << i));
    }
    return bits;
  }
  // The inverse: the low popcount(mask) bits of `bits` spread out to the mask's positions,
  // in order, by undoing the steps of Pack from the last.
  Word Expand(Word bits) const {
    for (std::size_t i = kSteps; i-- > 0;) {
      const Word moved = bits & (move_[i] >> (1u << i));
      bits = (bits ^ moved) | (moved << (1u << i));
    }
    return bits;
  }
  // The bits that step `step` moves down by 2^step.
  Word Move(std::size_t step) const { return move_[step]; }

 private:
  static constexpr std::size_t kSteps = 6;  // shifts of 1, 2, 4, ..., 32
  Word mask_ = 0;
  std::array<Word, kSteps> move_{};
};

// The points of `members`, a set of a space of W words, as a space of V words of their own:
// member k of the old space (counted in increasing order) is point k of the new one. Order is
// kept, so lower index still means lower input number. Sets move between the two spaces a
// word at a time: a level's cliques and rows pass through here by the thousand, and moved a
// point at a time, with a branch per point, they took a good part of a run on real networks.
template <std::size_t W, std::size_t V>
class SqueezeMap {
 public:
  explicit SqueezeMap(const CompactSet<W>& members) : members_(members) {
    for (std::size_t w = 0; w < W; ++w) {
      packers_[w] = BitPacker(members[w]);
      taken_[w] = static_cast<unsigned>(std::popcount(members[w]));
    }
  }
  // The members of `set`, in the new space.
  CompactSet<V> Pack(const CompactSet<W>& set) const {
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasFastBitMoves()) return PackByExtract(set);
#endif
    return PackByShifts(set);
  }
  // A set of the new space, back in the old one.
  CompactSet<W> Unpack(const CompactSet<V>& set) const {
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasFastBitMoves()) return UnpackByDeposit(set);
#endif
    return UnpackByShifts(set);
  }

  // The same on any processor.
  CompactSet<V> PackByShifts(const CompactSet<W>& set) const {
    CompactSet<V> out{};
    std::size_t at = 0;
    for (std::size_t w = 0; w < W; ++w) {
      if (taken_[w] == 0) continue;  // at may be past the last word already
      PutRun(out, at, packers_[w].Pack(set[w]), taken_[w]);
      at += taken_[w];
    }
    return out;
  }
  CompactSet<W> UnpackByShifts(const CompactSet<V>& set) const {
    CompactSet<W> out{};
    std::size_t at = 0;
    for (std::size_t w = 0; w < W; ++w) {
      if (taken_[w] == 0) continue;
      out[w] = packers_[w].Expand(TakeRun(set, at, taken_[w]));
      at += taken_[w];
    }
    return out;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  // The same with the processor's own bit moves, where HasFastBitMoves().
  __attribute__((target("bmi2"))) CompactSet<V> PackByExtract(const CompactSet<W>& set) const {
    CompactSet<V> out{};
    std::size_t at = 0;
    for (std::size_t w = 0; w < W; ++w) {
      if (taken_[w] == 0) continue;
      PutRun(out, at, _pext_u64(set[w], members_[w]), taken_[w]);
      at += taken_[w];
    }
    return out;
  }
  __attribute__((target("bmi2"))) CompactSet<W> UnpackByDeposit(const CompactSet<V>& set) const {
    CompactSet<W> out{};
    std::size_t at = 0;
    for (std::size_t w = 0; w < W; ++w) {
      if (taken_[w] == 0) continue;
      out[w] = _pdep_u64(TakeRun(set, at, taken_[w]), members_[w]);
      at += taken_[w];
    }
    return out;
  }
#endif

 private:
  // Writes the low `taken` bits of `bits` into `out` from bit `at` on.
  static void PutRun(CompactSet<V>& out, std::size_t at, Word bits, unsigned taken) {
    const std::size_t word = at / kWordBits;
    const auto shift = static_cast<unsigned>(at % kWordBits);
    out[word] |= bits << shift;
    // The bound is never reached (the members fit V words); it shows the compiler so.
    if (shift + taken > kWordBits && word + 1 < V) out[word + 1] |= bits >> (kWordBits - shift);
  }
  // The `taken` bits of `set` from bit `at` on, as the low bits of a word.
  static Word TakeRun(const CompactSet<V>& set, std::size_t at, unsigned taken) {
    const std::size_t word = at / kWordBits;
    const auto shift = static_cast<unsigned>(at % kWordBits);
    Word bits = set[word] >> shift;
    if (shift + taken > kWordBits && word + 1 < V) bits |= set[word + 1] << (kWordBits - shift);
    return taken < kWordBits ? bits & ((Word{1} << taken) - 1) : bits;
  }

  CompactSet<W> members_;
  std::array<BitPacker, W> packers_;
  std::array<unsigned, W> taken_{};
};

// Squeezes the space of `rows` to the points of `members`: `list` gets them in increasing
// order, and out[a] the row of list[a] restricted to them, in the new numbering (a row is
// its bits at the members, packed). Returns the map, for the sets that follow the rows.
template <std::size_t W, std::size_t V>
inline SqueezeMap<W, V> Squeeze(const CompactSet<W>* rows, const CompactSet<W>& members, std::vector<CompactSet<V>>& out,
                                std::vector<int>& list) {
  list.clear();
  ForEach(members, [&](int point) { list.push_back(point); });
  const SqueezeMap<W, V> map(members);
  out.resize(list.size());
  for (std::size_t a = 0; a < list.size(); ++a) out[a] = map.Pack(rows[list[a]]);
  return map;
}

// The widest compact space, in words.
constexpr std::size_t kMostCompactWords = 8;

// Returns run(std::integral_constant<std::size_t, W>) for the compact space of `words` words
// (0 counts as 1, more than kMostCompactWords as that many).
template <typename Run>
inline decltype(auto) WithCompactWords(std::size_t words, Run&& run) {
  switch (words) {
    case 0:
    case 1: return run(std::integral_constant<std::size_t, 1>{});
    case 2: return run(std::integral_constant<std::size_t, 2>{});
    case 3: return run(std::integral_constant<std::size_t, 3>{});
    case 4: return run(std::integral_constant<std::size_t, 4>{});
    case 5: return run(std::integral_constant<std::size_t, 5>{});
    case 6: return run(std::integral_constant<std::size_t, 6>{});
    case 7: return run(std::integral_constant<std::size_t, 7>{});
    default: return run(std::integral_constant<std::size_t, kMostCompactWords>{});
  }
}

// Calls run(std::integral_constant<std::size_t, V>) with V = WordsFor(points) if that is at
// most half of W (a level worth squeezing) and returns true; false otherwise.
template <std::size_t W, typename Run>
inline bool WithHalfWidth(int points, Run&& run) {
  const std::size_t words = (static_cast<std::size_t>(points) + kWordBits - 1) / kWordBits;
  if (words == 0 || 2 * words > W) return false;
  if constexpr (W >= 2) {
    if (words == 1) {
      run(std::integral_constant<std::size_t, 1>{});
      return true;
    }
  }
  if constexpr (W >= 4) {
    if (words == 2) {
      run(std::integral_constant<std::size_t, 2>{});
      return true;
    }
  }
  if constexpr (W >= 6) {
    if (words == 3) {
      run(std::integral_constant<std::size_t, 3>{});
      return true;
    }
  }
  if constexpr (W >= 8) {
    if (words == 4) {
      run(std::integral_constant<std::size_t, 4>{});
      return true;
    }
  }
  return false;
}

}  // namespace cliques
