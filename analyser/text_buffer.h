// Buffers of text, which are always written before they are read.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace cliques {

// A buffer whose bytes are left unset when it is made or remade. Set to zero first, each buffer
// of a megabyte touched all of its pages at once, and that took a run on a small graph longer
// than its search.
class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(std::size_t size) : bytes_(new char[size]), size_(size) {}
  // A buffer moved from is left empty.
  TextBuffer(TextBuffer&& other) noexcept : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}
  TextBuffer& operator=(TextBuffer&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Makes it `size` bytes long, of unset bytes: what it held is gone. Unchanged if memory
  // runs out.
  void Remake(std::size_t size) {
    if (size == size_) return;
    bytes_ = std::unique_ptr<char[]>(new char[size]);
    size_ = size;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace cliques
