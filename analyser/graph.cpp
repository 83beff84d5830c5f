#include "graph.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace cliques {

MatrixView ReferenceMatrix;
PointList CurrentClique;
std::uint64_t CliqueCount = 0;

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{4} << 20;

// Like the general allocation operator: on failure the installed new-handler runs (it may
// free memory or throw) and the allocation is tried again.
template <typename Allocate>
void* AllocateOrHandle(Allocate allocate) {
  for (;;) {
    if (void* p = allocate()) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* AllocateMatrix(std::size_t bytes) {
  if (bytes < kHugeFrom) return AllocateOrHandle([&] { return std::malloc(bytes == 0 ? 1 : bytes); });
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = AllocateOrHandle([&] { return std::aligned_alloc(kHugePage, rounded); });
#ifdef MADV_HUGEPAGE
  ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint only: without it the pages are ordinary
#endif
  return p;
}

void FreeMatrix(void* p, std::size_t /*bytes*/) noexcept { std::free(p); }

}  // namespace cliques
