// Buffers of text, which are always written before they are read.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace cliques {

// Leaves the elements of a vector unset when it is made or grows. Set to zero first, each
// buffer of a megabyte touched all of its pages at once, and that took a run on a small graph
// longer than its search.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  using value_type = T;
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    std::construct_at(at, std::forward<Args>(args)...);
  }
};

using TextBuffer = std::vector<char, UnsetAllocator<char>>;

}  // namespace cliques
