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
  // True while other workers wait for work: a level found now is worth handing out.
  virtual bool Hungry() = 0;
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
    return spawner != nullptr && !report.InTrial() &&
           (tuning.splitEverywhere || (points >= kSpawnPoints && spawner->Hungry()));
  }

  // Levels smaller than this are run where they are found: handing them out costs more.
  static constexpr int kSpawnPoints = 32;
};

}  // namespace cliques
