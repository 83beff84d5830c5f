#include "mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace cliques {
namespace {

// The one guarded mapping. A signal handler can reach nothing else, so this is the reader's
// only state outside its objects; it is set only while a MappedFile is mapped.
struct Guard {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<std::uintptr_t> pageSize{4096};
  std::atomic<bool> faulted{false};
  struct sigaction previous {};
};
Guard guard;

// Within the mapping, the pages from the faulting one to the end become zero pages, so the
// access that faulted (and any later one) reads zeros and the workers finish; anywhere else,
// the previous disposition is put back and the fault repeats under it.
void OnBusError(int, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t begin = guard.begin.load();
  const std::uintptr_t end = guard.end.load();
  if (address >= begin && address < end) {
    const std::uintptr_t page = address & ~(guard.pageSize.load() - 1);
    if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      guard.faulted.store(true);
      return;
    }
  }
  ::sigaction(SIGBUS, &guard.previous, nullptr);
}

}  // namespace

bool MappedFile::Map(int descriptor, std::size_t size) {
  Unmap();
  if (size == 0 || guard.taken.exchange(true)) return false;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (data == MAP_FAILED) {
    guard.taken.store(false);
    return false;
  }
  struct sigaction catching {};
  catching.sa_sigaction = OnBusError;
  catching.sa_flags = SA_SIGINFO;
  sigemptyset(&catching.sa_mask);
  if (::sigaction(SIGBUS, &catching, &guard.previous) != 0) {
    ::munmap(data, size);
    guard.taken.store(false);
    return false;
  }
  data_ = static_cast<const char*>(data);
  size_ = size;
  const long page = ::sysconf(_SC_PAGESIZE);
  guard.pageSize.store(page > 0 ? static_cast<std::uintptr_t>(page) : 4096);
  guard.faulted.store(false);
  guard.begin.store(reinterpret_cast<std::uintptr_t>(data_));
  // The end covers the last partial page: bytes past the file's end in it read as zeros.
  const std::uintptr_t pageSize = guard.pageSize.load();
  guard.end.store((reinterpret_cast<std::uintptr_t>(data_) + size_ + pageSize - 1) & ~(pageSize - 1));
  return true;
}

void MappedFile::Unmap() {
  if (data_ == nullptr) return;
  guard.begin.store(0);
  guard.end.store(0);
  ::sigaction(SIGBUS, &guard.previous, nullptr);
  ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  guard.taken.store(false);
}

void MappedFile::Release(std::size_t offset, std::size_t length) const {
  const std::uintptr_t page = guard.pageSize.load();
  const auto base = reinterpret_cast<std::uintptr_t>(data_);
  const std::uintptr_t first = (base + offset + page - 1) & ~(page - 1);
  const std::uintptr_t last = (base + offset + length) & ~(page - 1);
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

bool MappedFile::Faulted() const { return data_ != nullptr && guard.faulted.load(); }

}  // namespace cliques
