// What a search runs with: where its lines go, how it chooses the way levels run, and, on
// several workers, where it can hand out levels for others to run.
#pragma once

#include <algorithm>
#include <functional>

#include "clique_output.h"
#include "clique_search.h"
#include "form_choice.h"
#include "ordered_memory.h"

namespace cliques {

struct SearchContext;

// A level handed out: it runs on some worker, with a context of that worker's.
using Task = std::function<void(SearchContext&)>;

// The first walk of the whole graph's level, which can hand out the rest of that level while
// it runs one of the level's own levels: on its own, the walk comes back to bank the rest only
// once that level is done, and the workers started meanwhile had only that level's small
// levels to take.
class RestOffer {
 public:
  virtual ~RestOffer() = default;
  // Hands out the rest of the whole graph's level if the walk can do so now; true once there is
  // nothing more to ask.
  virtual bool GiveRest() = 0;
};

// Hands levels out to other workers. A level found by a walk is fully determined by the
// walk so far and nothing the walk does later depends on what the level writes, so it can
// run elsewhere at the same time; its lines take the place in the report where the walk's
// own lines would have gone at that moment, and the walk's later lines follow them.
class Spawner {
 public:
  virtual ~Spawner() = default;
  // How much other workers wait for work: not at all; not yet, but few levels are left
  // to be taken (one handed out now is there when a worker comes to want it); idle; or
  // waiting for the report to catch up (then even a small level is worth handing out, if it
  // comes early enough).
  enum class Hunger { kNone, kLow, kIdle, kWaiting };
  virtual Hunger Hungry() = 0;
  // Whether other workers have started: until then a search runs as on one worker.
  virtual bool Started() const = 0;
  // How many workers there are at most, the calling one included.
  virtual int Workers() const = 0;
  // Whether a level whose task holds about `bytes` may be banked: handed out before any
  // worker wants it. The first walk banks its levels, so as not to run them itself: its
  // passes are the one thing no other worker can take over, and on gnp-3000-0.1 the levels it
  // ran took it 40 % of its time while the workers ran short of levels at its end.
  virtual bool MayBank(std::size_t bytes) const = 0;
  // Hands `task` out, banked if `banked` is not 0 (the bytes its task holds); the lines of
  // `report` written so far stay before the task's.
  virtual void Spawn(ReportWriter& report, Task task, std::size_t banked = 0) = 0;
  // The first walk's offer of the rest of its level (null: none), asked once other workers
  // have started.
  virtual void OfferRest(RestOffer* offer) = 0;
  // Hands `task` out to write after every line the caller writes from now on: the rest of a
  // level that the caller leaves to others.
  virtual void SpawnRest(Task task) = 0;
};

struct SearchContext {
  ReportWriter& report;
  FormChooser& chooser;
  const SearchTuning& tuning;
  Spawner* spawner = nullptr;       // none on one worker
  OrderedMemory* memory = nullptr;  // shared by the workers; none on one worker

  // Whether a level of `points` points found now is to be handed out; `density()` measures or
  // estimates the share of the level's pairs that are joined, asked only where idle workers
  // want work and the points alone do not settle it.
  template <typename Density>
  bool ShouldSpawn(int points, Density&& density) const {
    if (spawner == nullptr) return false;
    if (tuning.splitEverywhere) return spawner->Hungry() != Spawner::Hunger::kNone;  // none: alone
    if (points < kSmallestSpawn) return false;
    const Spawner::Hunger hunger = spawner->Hungry();
    if (hunger == Spawner::Hunger::kWaiting) return true;
    if (hunger == Spawner::Hunger::kNone || points < kSpawnPoints) return false;
    if (hunger == Spawner::Hunger::kLow) return HoldsWork(points, density(), kReadyWork);
    if (static_cast<double>(points) * points >= kSpawnWork) return true;  // no need for the density
    return HoldsWork(points, density(), kSpawnWork);
  }

  // The most a level may hold for ordering. Once other workers have started it is less, and
  // the less the more workers there are: a level held whole is found and written on one
  // worker, while a walked one hands out its levels, and on real networks the whole graph's
  // level went to one worker that way. At an eighth, levels of a few milliseconds still kept
  // fourteen other workers waiting on facebook-850; at a thirty-second, two workers walked
  // levels on gnp-90-0.8 that they had better held.
  //
  // A level whose cliques the estimate expects to fit (clique_estimate.h) may take a quarter,
  // though: its size is then known well enough, and walked instead, its own levels are found
  // one by one, at a cost the pivots of a single search avoid. With that, gnp-100-0.8 took
  // 2.02 s of processor time on 15 workers instead of 2.33 s. Real networks, whose levels are
  // not guessed at, keep the smaller share: with a quarter for every level, communities-800
  // took 114 ms instead of 88.
  std::size_t HoldBytes() const {
    if (spawner == nullptr || !spawner->Started()) return tuning.orderedBytes;
    return tuning.orderedBytes / static_cast<std::size_t>(std::clamp(2 * spawner->Workers(), 8, 32));
  }
  std::size_t ExpectedHoldBytes() const {
    if (spawner == nullptr || !spawner->Started()) return tuning.orderedBytes;
    return tuning.orderedBytes / kExpectedHoldShare;
  }
  static constexpr std::size_t kExpectedHoldShare = 4;

  // Starts `hold` for a level of `points` points: it may take HoldBytes(), or
  // ExpectedHoldBytes() once expected to fit, and on several workers it lets the level go once
  // other workers want work (ordered_memory.h).
  void BeginHold(OrderedHold& hold, int points) const {
    hold.Begin(memory, HoldBytes(), ExpectedHoldBytes());
    if (spawner != nullptr) hold.LetGoWhen([this, points] { return OthersIdle(points); });
  }

  // Whether workers are idle while a level of `points` points is found, large enough to be
  // walked (its own levels can then be handed out) rather than run whole on this worker.
  bool OthersIdle(int points) const {
    if (spawner == nullptr || points < kSpawnPoints) return false;
    const Spawner::Hunger hunger = spawner->Hungry();
    return hunger == Spawner::Hunger::kIdle || hunger == Spawner::Hunger::kWaiting;
  }

  // Whether a level holds `enough` work, taken as the cliques, maximal or not, of a random
  // graph with the level's points and density. Counted by points alone, the levels of sparse
  // graphs were handed out for a few steps of work each, and workers spent their time on
  // handing out and taking levels rather than on running them.
  static bool HoldsWork(int points, double density, double enough) { return Work(points, density, enough) >= enough; }
  // That work, counted up to `most` at least.
  static double Work(int points, double density, double most) {
    // Each pass over a level also looks at every point of it.
    double work = static_cast<double>(points) * points;
    double term = 1.0;   // C(points, r) density^(r (r - 1) / 2)
    double power = 1.0;  // density^(r - 1)
    for (int r = 1; r <= points && work < most; ++r) {
      term *= static_cast<double>(points - r + 1) / r * power;
      power *= density;
      work += term;
      if (term < 1e-3 * work && r > points * density) break;  // past the largest terms
    }
    return work;
  }

  // Levels smaller than this, or holding less work, are run where they are found: handing
  // them out costs more...
  static constexpr int kSpawnPoints = 32;
  static constexpr double kSpawnWork = 4000;
  // Levels made ready before any worker wants them hold more: made from whatever level came
  // next, as idle workers' levels are, they were levels of a hundred microseconds on dense
  // graphs, taken as soon as made, and workers went idle for want of them all the same.
  static constexpr double kReadyWork = 16000;
  // ...unless workers wait for the report to catch up with them: then the levels that hold it
  // up are split finely.
  static constexpr int kSmallestSpawn = 20;
};

}  // namespace cliques
