// The threads of a run: started away from the processors that are busy already.
//
// The kernel often starts a new thread on the processor of the thread that starts it, and it
// then waits there for that thread's time slice to end: the writer thread of the search came
// up 0.7 to 4 ms after it was started in five of six runs, while fourteen processors sat idle.
// So a new thread starts on the other processors the process may use, where there are any,
// and may use all of them once it runs.
#pragma once

#include <pthread.h>

#include <functional>
#include <span>

namespace cliques {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Joins a thread still running.
  ~Thread();

  // Runs `body` on a new thread, started on none of the processors `away` (where the process
  // may run on another); `body` must not throw. False if no thread could be started; throws
  // std::bad_alloc if memory runs out first.
  bool Start(std::function<void()> body, std::span<const int> away);
  bool Joinable() const { return running_; }
  void Join();

 private:
  pthread_t thread_{};
  bool running_ = false;
};

// The processor the calling thread runs on, or -1 if that cannot be told.
int CurrentProcessor();

}  // namespace cliques
