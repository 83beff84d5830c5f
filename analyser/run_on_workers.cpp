#include "run_on_workers.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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
  std::vector<std::thread> threads;
  if (workers > 1) threads.reserve(static_cast<std::size_t>(workers - 1));
  for (int worker = 1; worker < workers; ++worker) {
    try {
      threads.emplace_back(guarded, worker);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones started share the work
    } catch (...) {
      keep(std::current_exception());
      break;
    }
  }
  guarded(0);
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace cliques
