// Word buffers for the bit sets of the levels on the walk's current path, taken and given
// back in stack order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "graph.h"

namespace cliques {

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
        block.size = std::max(words, std::min(kBlockWords, 64 * words));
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

}  // namespace cliques
