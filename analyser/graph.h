// The graph store of `cliques`: adjacency rows packed 64 points to a word, and the three
// objects that live for one run (the reference rows, the current clique, the clique count).
//
// Rows are words so that every hot loop of the reader, the search and the maximality test
// works on 64 pairs at a time (AND, popcount, count-trailing-zeros). The top-level rows are
// never modified after reading, so `ReferenceMatrix` is a view of them rather than a copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cliques {

using Word = std::uint64_t;
inline constexpr int kWordBits = 64;

constexpr std::size_t WordsFor(std::size_t bits) { return (bits + kWordBits - 1) / kWordBits; }
inline bool TestBit(const Word* row, std::size_t k) { return (row[k / kWordBits] >> (k % kWordBits)) & 1u; }
inline void SetBit(Word* row, std::size_t k) { row[k / kWordBits] |= Word{1} << (k % kWordBits); }
// Sets bit k where `in`, without a branch: for tests that go either way about as often.
inline void SetBitIf(Word* row, std::size_t k, bool in) { row[k / kWordBits] |= Word{in} << (k % kWordBits); }
inline void ClearBit(Word* row, std::size_t k) { row[k / kWordBits] &= ~(Word{1} << (k % kWordBits)); }
// How many points of `set` in words [lo, hi) `row` holds too: a point's degree in a level.
inline int CountIn(const Word* row, const Word* set, std::size_t lo, std::size_t hi) {
  int count = 0;
  for (std::size_t w = lo; w < hi; ++w) count += std::popcount(row[w] & set[w]);
  return count;
}
// How many points a set of `width` words holds.
inline int CountSet(const Word* set, std::size_t width) {
  int count = 0;
  for (std::size_t w = 0; w < width; ++w) count += std::popcount(set[w]);
  return count;
}
// Ors the `count` low bits of `bits` (the rest zero) into a bit set from bit `at` on: the
// packed rows of a re-indexed level are laid down this way, one packed word after another.
inline void OrBitsAt(Word* set, std::size_t at, Word bits, unsigned count) {
  const auto shift = static_cast<unsigned>(at % kWordBits);
  set[at / kWordBits] |= bits << shift;
  if (shift + count > kWordBits) set[at / kWordBits + 1] |= bits >> (kWordBits - shift);
}

// The index of the lowest set bit of `bits`, the bits of word `word` of a bit set.
inline int BitIndex(std::size_t word, Word bits) {
  return static_cast<int>(word * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
}

// Calls visit(index) for every set bit of words [first, last) of a bit set, in increasing order.
template <typename Visit>
inline void ForEachBit(const Word* set, std::size_t first, std::size_t last, Visit&& visit) {
  for (std::size_t w = first; w < last; ++w) {
    for (Word bits = set[w]; bits != 0; bits &= bits - 1) {
      visit(BitIndex(w, bits));
    }
  }
}

// Storage for large bit matrices: blocks of 4 MiB and more are aligned to 2 MiB and offered
// to the kernel for huge pages, since the search and the symmetry check jump between rows.
template <typename T>
struct MatrixAllocator {
  using value_type = T;
  MatrixAllocator() = default;
  template <typename U>
  MatrixAllocator(const MatrixAllocator<U>&) {}  // NOLINT: allocators convert implicitly
  T* allocate(std::size_t n);
  void deallocate(T* p, std::size_t n) noexcept;
  template <typename U>
  bool operator==(const MatrixAllocator<U>&) const { return true; }
};
void* AllocateMatrix(std::size_t bytes);
void FreeMatrix(void* p, std::size_t bytes) noexcept;
template <typename T>
T* MatrixAllocator<T>::allocate(std::size_t n) {
  return static_cast<T*>(AllocateMatrix(n * sizeof(T)));
}
template <typename T>
void MatrixAllocator<T>::deallocate(T* p, std::size_t n) noexcept {
  FreeMatrix(p, n * sizeof(T));
}

// The input graph. Point i (local index) has input number i + 1; that is the only numbering
// that reaches the report. `degrees[i]` is the number of neighbours of point i, so points
// without any connection have degree 0 and are out of play from the start.
struct Graph {
  std::int16_t pointCount = 0;
  std::size_t rowWords = 0;             // words per row: WordsFor(pointCount)
  std::vector<Word, MatrixAllocator<Word>> connections;  // pointCount rows of rowWords words; bits past pointCount are 0
  std::vector<std::int16_t> degrees;

  const Word* Row(int point) const { return connections.data() + static_cast<std::size_t>(point) * rowWords; }
  static std::int16_t InputNumber(int point) { return static_cast<std::int16_t>(point + 1); }
};

// Read-only view of the rows of the whole input graph: row r belongs to input point r + 1.
struct MatrixView {
  const Word* words = nullptr;
  std::size_t rowWords = 0;
  int rows = 0;

  const Word* Row(int row) const { return words + static_cast<std::size_t>(row) * rowWords; }
};

// Input numbers of the points chosen on the current path of the search, newest last.
using PointList = std::vector<std::int16_t>;

// Global state of one run. Only one search may run at a time.
extern MatrixView ReferenceMatrix;
extern PointList CurrentClique;
extern std::uint64_t CliqueCount;  // 64 bits: dense graphs exceed 2^32 maximal cliques

}  // namespace cliques
