#include "adjacency.h"

#include <new>

namespace tomatrix {

Adjacency::Adjacency(int points)
    : points_(points), wordsPerRow_((static_cast<std::size_t>(points) + kWordBits - 1) / kWordBits) {
  // calloc rather than a zero-filled vector: large blocks arrive as untouched zero pages.
  auto* words = static_cast<Word*>(std::calloc(wordsPerRow_ * static_cast<std::size_t>(points), sizeof(Word)));
  if (words == nullptr) throw std::bad_alloc();
  words_.reset(words);
}

}  // namespace tomatrix
