// Packing many rows onto one set of points: each row's bits at the set's points, in the
// set's order, laid one after another. A level re-indexed into rows of its own is made this
// way, once per member, all with the same set.
//
// Where the processor has no fast bit extract, each word is packed in six shift steps
// (BitPacker). The steps depend only on the set, so they are worked out once; with 256-bit
// vectors they then run on four words of a row at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "graph.h"

namespace cliques {

class RowPacker {
 public:
  // The set: the bits of `mask` at its words `words` (increasing, the set's only nonzero
  // words). `wide` lets the steps run on vectors where the processor has them.
  void Reset(const Word* mask, const std::size_t* words, std::size_t count, bool wide = true);
  // ORs into `out` (zeroed, at least as many bits as the set has points) the bits of `row`
  // at the set's points, packed low.
  void Pack(const Word* row, Word* out) const;

 private:
  static constexpr std::size_t kSteps = 6;  // shifts of 1, 2, 4, ..., 32
  std::vector<std::size_t> words_;
  std::vector<unsigned> taken_;   // points of the set in each of its words
  std::vector<Word> masks_;       // the set's bits in each of its words, then zeros to a multiple of 4
  std::vector<Word> moves_;       // step-major: for step s, the bits that move by 2^s, word by word
  mutable std::vector<Word> packed_;
  bool wide_ = false;
};

}  // namespace cliques
