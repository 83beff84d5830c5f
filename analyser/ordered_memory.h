// The memory in which ordered groups keep the cliques of their levels until they are written:
// one level may take up to a set share of it, and all levels on all workers together no more
// than the whole, so that many workers holding large levels at once stay within bounds.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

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

  // Starts a level that may take up to `most` bytes of `memory` (null: no limit but `most`),
  // or up to `mostIfExpected` once its cliques are expected to fit that (Expect).
  void Begin(OrderedMemory* memory, std::size_t most, std::size_t mostIfExpected = 0) {
    Release();
    memory_ = memory;
    most_ = most;
    mostIfExpected_ = mostIfExpected;
  }
  // Lets the level go once `wanted()` says, at two looks in a row, that other workers want
  // work: walked instead, its own levels can be handed out to them, while the finding of its
  // cliques runs on this worker alone. Looked at every few hundred cliques.
  void LetGoWhen(std::function<bool()> wanted) { wanted_ = std::move(wanted); }

  // The most the level may take once its cliques are expected to fit that.
  std::size_t MostIfExpected() const { return std::max(most_, mostIfExpected_); }
  // The level's cliques are expected to fit MostIfExpected() (clique_estimate.h): it may take
  // that much.
  void Expect() { most_ = MostIfExpected(); }

  // True if the level may grow to `bytes` in all. Asked for every clique kept: most asks are
  // answered by the first test alone.
  bool Allow(std::size_t bytes) {
    if (bytes <= held_ && !wanted_) return true;
    return AllowMore(bytes);
  }
  void Release() {
    if (memory_ != nullptr) memory_->Give(held_);
    held_ = 0;
  }

 private:
  bool AllowMore(std::size_t bytes) {
    if (wanted_ && (++allowed_ % kLookEvery) == 0) {
      seen_ = wanted_() ? seen_ + 1 : 0;
      if (seen_ >= 2) return false;
    }
    if (bytes <= held_) return true;
    if (bytes > most_) return false;
    if (memory_ == nullptr) {
      held_ = most_;  // nothing is taken from anywhere: all of it at once
      return true;
    }
    const std::size_t more = std::min(most_, std::max(bytes, held_ + kStep)) - held_;
    if (!memory_->Take(more)) return false;
    held_ += more;
    return true;
  }

  static constexpr std::size_t kStep = std::size_t{256} << 10;  // taken at a time
  static constexpr std::uint64_t kLookEvery = 512;              // cliques between looks at `wanted_`

  OrderedMemory* memory_ = nullptr;
  std::size_t most_ = 0;
  std::size_t mostIfExpected_ = 0;
  std::size_t held_ = 0;
  std::function<bool()> wanted_;
  std::uint64_t allowed_ = 0;
  int seen_ = 0;
};

}  // namespace cliques
