// The adjacency matrix of a converted graph, one bit per pair of points.
//
// Every reader fills one of these and the writer turns it into text, so its rows are 64-bit
// words: setting a connection is one OR, and the writer turns a word into text a byte at a
// time. Column c of a row is bit c % 64 of word c / 64; bits past the last column stay 0.
// The words come zeroed from the system's allocator and are left untouched where no
// connection falls, so a sparse graph of 32767 points does not pay for 128 MiB of writes
// before its text is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tomatrix {

using Word = std::uint64_t;
inline constexpr int kWordBits = 64;

class Adjacency {
 public:
  // A matrix of `points` points (1 to 32767) without any connection. Throws std::bad_alloc
  // when the rows cannot be had.
  explicit Adjacency(int points);

  int Points() const { return points_; }
  std::size_t WordsPerRow() const { return wordsPerRow_; }
  const Word* Row(int point) const { return words_.get() + static_cast<std::size_t>(point) * wordsPerRow_; }
  // For a reader that fills whole words at a time; it keeps the matrix symmetric itself.
  Word* Row(int point) { return words_.get() + static_cast<std::size_t>(point) * wordsPerRow_; }

  // Joins points a and b (0-based) both ways; a loop (a == b) is dropped, a repeat changes
  // nothing.
  void Connect(int a, int b) {
    if (a == b) return;
    Set(a, b);
    Set(b, a);
  }
  bool Connected(int a, int b) const {
    return (Row(a)[static_cast<std::size_t>(b) / kWordBits] >> (b % kWordBits)) & 1u;
  }

 private:
  void Set(int row, int column) {
    words_[static_cast<std::size_t>(row) * wordsPerRow_ + static_cast<std::size_t>(column) / kWordBits] |=
        Word{1} << (column % kWordBits);
  }

  struct Release {
    void operator()(Word* words) const { std::free(words); }
  };

  int points_;
  std::size_t wordsPerRow_;
  std::unique_ptr<Word[], Release> words_;
};

}  // namespace tomatrix
