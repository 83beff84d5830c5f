// The memory in which ordered groups keep the cliques of their levels until they are written:
// one level may take up to a set share of it, and all levels on all workers together no more
// than the whole, so that many workers holding large levels at once stay within bounds.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace cliques {

class OrderedMemory {
 public:
  explicit OrderedMemory(std::size_t bytes) : left_(bytes) {}

  // Takes `bytes` more; false if they are not to be had.
  bool Take(std::size_t bytes) {
    std::size_t left = left_.load(std::memory_order_relaxed);
    do {
      if (left < bytes) return false;
    } while (!left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
  }
  void Give(std::size_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> left_;
};

// What one level holds of the memory; given back by Release or the destructor.
class OrderedHold {
 public:
  OrderedHold() = default;
  OrderedHold(const OrderedHold&) = delete;
  OrderedHold& operator=(const OrderedHold&) = delete;
  ~OrderedHold() { Release(); }

  // Starts a level that may take up to `most` bytes of `memory` (null: no limit but `most`).
  void Begin(OrderedMemory* memory, std::size_t most) {
    Release();
    memory_ = memory;
    most_ = most;
  }
  // True if the level may grow to `bytes` in all.
  bool Allow(std::size_t bytes) {
    if (bytes <= held_) return true;
    if (bytes > most_) return false;
    if (memory_ == nullptr) {
      held_ = bytes;
      return true;
    }
    const std::size_t more = std::min(most_, std::max(bytes, held_ + kStep)) - held_;
    if (!memory_->Take(more)) return false;
    held_ += more;
    return true;
  }
  void Release() {
    if (memory_ != nullptr) memory_->Give(held_);
    held_ = 0;
  }

 private:
  static constexpr std::size_t kStep = std::size_t{256} << 10;  // taken at a time

  OrderedMemory* memory_ = nullptr;
  std::size_t most_ = 0;
  std::size_t held_ = 0;
};

}  // namespace cliques
