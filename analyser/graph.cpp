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
}  // namespace

void* AllocateMatrix(std::size_t bytes) {
  if (bytes < kHugeFrom) {
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint only: without it the pages are ordinary
#endif
  return p;
}

void FreeMatrix(void* p, std::size_t /*bytes*/) noexcept { std::free(p); }

}  // namespace cliques
