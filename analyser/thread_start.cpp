#include "thread_start.h"

#include <sched.h>

#include <memory>
#include <utility>

namespace cliques {
namespace {

struct Launch {
  std::function<void()> body;
  cpu_set_t all;       // the processors the thread may use once it runs
  bool widen = false;  // it starts on fewer of them
};

void* RunLaunch(void* argument) noexcept {
  const std::unique_ptr<Launch> launch(static_cast<Launch*>(argument));
  // Failing, the thread keeps to the processors it started on, all but a few of the others.
  if (launch->widen) (void)::sched_setaffinity(0, sizeof launch->all, &launch->all);
  launch->body();
  return nullptr;
}

}  // namespace

Thread::Thread(Thread&& other) noexcept : thread_(other.thread_), running_(std::exchange(other.running_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    thread_ = other.thread_;
    running_ = std::exchange(other.running_, false);
  }
  return *this;
}

Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body, std::span<const int> away) {
  Join();
  auto launch = std::make_unique<Launch>();
  launch->body = std::move(body);
  pthread_attr_t attributes;
  const bool attributed = ::pthread_attr_init(&attributes) == 0;
  CPU_ZERO(&launch->all);
  if (attributed && ::sched_getaffinity(0, sizeof launch->all, &launch->all) == 0) {
    cpu_set_t first = launch->all;
    for (const int processor : away) {
      if (processor >= 0 && processor < CPU_SETSIZE && CPU_ISSET(processor, &first) && CPU_COUNT(&first) > 1) {
        CPU_CLR(processor, &first);
      }
    }
    launch->widen = !CPU_EQUAL(&first, &launch->all) && ::pthread_attr_setaffinity_np(&attributes, sizeof first, &first) == 0;
  }
  int result = ::pthread_create(&thread_, attributed ? &attributes : nullptr, RunLaunch, launch.get());
  if (result != 0 && launch->widen) {
    // The processors asked for may have been taken from the process meanwhile: anywhere, then.
    launch->widen = false;
    result = ::pthread_create(&thread_, nullptr, RunLaunch, launch.get());
  }
  if (attributed) ::pthread_attr_destroy(&attributes);
  if (result != 0) return false;
  launch.release();  // the thread's own now
  running_ = true;
  return true;
}

void Thread::Join() {
  if (!running_) return;
  ::pthread_join(thread_, nullptr);
  running_ = false;
}

int CurrentProcessor() { return ::sched_getcpu(); }

}  // namespace cliques
