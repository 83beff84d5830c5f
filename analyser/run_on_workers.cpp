#include "run_on_workers.h"

#include <array>
#include <exception>
#include <mutex>
#include <vector>

#include "thread_start.h"

namespace cliques {

void RunOnWorkers(int workers, const std::function<void(int worker)>& task) {
  std::mutex lock;
  std::exception_ptr failure;
  const auto keep = [&](std::exception_ptr thrown) {
    const std::lock_guard<std::mutex> hold(lock);
    if (!failure) failure = std::move(thrown);
  };
  const auto guarded = [&](int worker) noexcept {
    try {
      task(worker);
    } catch (...) {
      keep(std::current_exception());
    }
  };
  std::vector<Thread> threads;
  // Away from this thread's processor, as this thread is worker 0.
  const int here = workers > 1 ? CurrentProcessor() : -1;
  for (int worker = 1; worker < workers; ++worker) {
    try {
      if (!threads.emplace_back().Start([&guarded, worker] { guarded(worker); }, std::array{here})) {
        threads.pop_back();
        break;  // no more threads to be had: the ones started share the work
      }
    } catch (...) {
      keep(std::current_exception());
      break;
    }
  }
  guarded(0);
  for (Thread& thread : threads) thread.Join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace cliques
