// What a search runs with: where its lines go, how it chooses the way levels run, and, on
// several workers, where it can hand out levels for others to run.
#pragma once

#include <functional>

#include "clique_output.h"
#include "clique_search.h"
#include "form_choice.h"
#include "ordered_memory.h"

namespace cliques {

struct SearchContext;

// A level handed out: it runs on some worker, with a context of that worker's.
using Task = std::function<void(SearchContext&)>;

// Hands levels out to other workers. A level found by a walk is fully determined by the
// walk so far and nothing the walk does later depends on what the level writes, so it can
// run elsewhere at the same time; its lines take the place in the report where the walk's
// own lines would have gone at that moment, and the walk's later lines follow them.
class Spawner {
 public:
  virtual ~Spawner() = default;
  // How much other workers wait for work: not at all, idle, or waiting for the report to
  // catch up (then even a small level is worth handing out, if it comes early enough).
  enum class Hunger { kNone, kIdle, kWaiting };
  virtual Hunger Hungry() = 0;
  // Hands `task` out; the lines of `report` written so far stay before the task's.
  virtual void Spawn(ReportWriter& report, Task task) = 0;
};

struct SearchContext {
  ReportWriter& report;
  FormChooser& chooser;
  const SearchTuning& tuning;
  Spawner* spawner = nullptr;       // none on one worker
  OrderedMemory* memory = nullptr;  // shared by the workers; none on one worker

  // Whether a level of `points` points found now is to be handed out.
  bool ShouldSpawn(int points) const {
    if (spawner == nullptr) return false;
    if (tuning.splitEverywhere) return spawner->Hungry() != Spawner::Hunger::kNone;  // none: alone
    if (points < kSmallestSpawn) return false;
    const Spawner::Hunger hunger = spawner->Hungry();
    return hunger == Spawner::Hunger::kWaiting || (hunger == Spawner::Hunger::kIdle && points >= kSpawnPoints);
  }

  // Levels smaller than this are run where they are found: handing them out costs more...
  static constexpr int kSpawnPoints = 32;
  // ...unless workers wait for the report to catch up with them: then the levels that hold it
  // up are split finely.
  static constexpr int kSmallestSpawn = 12;
};

}  // namespace cliques
