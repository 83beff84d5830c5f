// Running one task on several threads for the phases of reading that split their work.
#pragma once

#include <functional>

namespace cliques {

// Runs `task(worker)` on up to `workers` workers and returns when all of them have returned.
// The calling thread is worker 0; with one worker no thread is started. A thread that cannot
// be started leaves fewer workers, so a task takes its share of the work from a shared
// counter rather than from its index. No exception leaves a thread: the first one thrown by
// any worker (or by starting one, other than the refusal of a thread) is thrown here once
// all workers have stopped.
void RunOnWorkers(int workers, const std::function<void(int worker)>& task);

}  // namespace cliques
