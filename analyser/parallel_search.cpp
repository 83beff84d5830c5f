#include "parallel_search.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory_resource>
#include <mutex>
#include <set>
#include <span>
#include <new>
#include <utility>
#include <vector>

#include "thread_start.h"

namespace cliques {
namespace {

constexpr std::size_t kWorkerBuffer = std::size_t{256} << 10;  // what a worker fills before handing it on
constexpr std::size_t kFileBuffer = std::size_t{1} << 20;      // the report's own, once the workers are done
constexpr auto kStartAfter = std::chrono::milliseconds(20);    // runs shorter than this stay on one worker
// ...and so do those shorter than this one, or with half their top level done by then: the
// first pivots of a level own most of its work, so such a run is about to end.
constexpr auto kEarlyStartAfter = std::chrono::milliseconds(10);
// Runs with less than one in kSoonParts of their top level done after this long start then:
// they are far from their end. Waiting for the 10 ms cost gnp-200-0.5 a fifth of its 35 ms;
// circles-400 (10 ms on one worker) is the kind that starts and then ends at once, 2 ms later.
// At 1 ms rather than 3, 15 workers took 2 to 4 ms less on graphs of 20 to 120 ms
// (gnp-200-0.5, gnp-90-0.8, facebook-850, circles-850), and about 1 ms more on those of 5 to
// 8 ms, which then start workers they barely use. Since workers start away from the first
// walk's processor, 0.5 ms took 0.3 to 1.9 ms less than 1 ms on graphs of 5 to 90 ms; at
// once, multipartite-8x3 (2.6 ms) took 0.6 ms more.
constexpr auto kSoonStartAfter = std::chrono::microseconds(500);
constexpr int kSoonParts = 16;
// Written in one call at most: a quarter as much took the writer thread 68 to 85 ms for the
// 153 MiB of gnp-300-0.5, this 48 to 67 ms, and 4 MiB no less. Once the workers are done, the
// writer still has what they made ahead of it to write, and the run waits for that.
constexpr std::size_t kWriteAtOnce = std::size_t{1} << 20;
constexpr std::size_t kMostPieces = 256;  // chunks written in one call at most
constexpr std::size_t kTrimEvery = std::size_t{8} << 20;
// Resident past the start from which free memory is given back. Each time stops every
// processor (see WriteLoop): from 64 MiB on, gnp-100-0.8 did so about twenty times, a tenth of
// its processor time, while it needs no more than some 80 MiB in all.
constexpr std::size_t kTrimAbove = std::size_t{96} << 20;
constexpr auto kWatchFor = std::chrono::microseconds(20);  // an idle worker looks for work before it sleeps
constexpr int kMostReserve = 8;                                // levels kept waiting to be taken (search_context.h)
constexpr std::size_t kMostBanked = std::size_t{16} << 20;     // held by banked levels not yet started
constexpr int kMostHelpDepth = 4;                              // levels run on top of a worker's own
constexpr std::size_t kWorkerRoom = std::size_t{64} << 20;     // free address space a new worker needs
constexpr int kMappedFrom = 1 << 20;                           // blocks this large are mapped on their own
constexpr int kDefaultTrimThreshold = 128 << 10;              // the C library's own: free memory past it goes back
constexpr std::uint64_t kLastStep = std::uint64_t{1} << 32;     // between labels at the end of the list

// Tries at the shared lock before sleeping on it: its holders keep it for well under a
// microsecond, while a thread put to sleep and woken again costs many, on a virtual machine
// most of all (on dense graphs a sixth of the time went to that).
constexpr int kSpins = 200;
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The process's resident memory in bytes; the largest size_t if it cannot be told.
std::size_t ResidentBytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ~std::size_t{0};
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return ~std::size_t{0};
  // Pages in all, then resident pages.
  const char* end = text + got;
  const char* at = std::find(static_cast<const char*>(text), end, ' ');
  std::size_t pages = 0;
  if (at == end || std::from_chars(at + 1, end, pages).ec != std::errc{}) return ~std::size_t{0};
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

class ParallelSearch::Pool {
 public:
  Pool(ReportWriter& report, int workers, const SearchTuning& tuning)
      : report_(report),
        workers_(workers),
        reserve_(std::clamp(workers / 2 + 1, 2, kMostReserve)),
        tuning_(tuning),
        terminal_(report.Progress()),
        memory_(2 * tuning.orderedBytes),
        budget_(std::max<std::size_t>(tuning.aheadBytes, 1)),
        workerBuffer_(std::clamp<std::size_t>(budget_ / 4, 4096, kWorkerBuffer)) {}

  ~Pool() { Join(); }

  Outcome Run(const Task& root);

 private:
  // A chunk whose buffer is a worker's size is used again once written. Chunks are made
  // before the lock that every worker and the writer share is taken and freed after it is let
  // go, and only linked and unlinked under it: memory taken or freed there can wait for
  // another thread's memory pool, with every other worker waiting behind (in a trace of
  // gnp-100-0.8 on 15 workers, the writer went to sleep so 25 times, freeing segments).
  struct Chunk {
    TextBuffer data;
    std::size_t size = 0;  // of text
    Chunk* next = nullptr;
  };

  // A stretch of the report; the list of segments from head_ on is the rest of the report.
  // Labels grow along the list, so two segments compare by label.
  struct Segment {
    Segment() = default;
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    ~Segment() {
      while (Chunk* chunk = first) {
        first = chunk->next;
        delete chunk;
      }
    }
    void Push(Chunk* chunk) {
      (first == nullptr ? first : last->next) = chunk;
      last = chunk;
    }
    Chunk* Pop() {
      Chunk* chunk = first;
      first = chunk->next;
      if (first == nullptr) last = nullptr;
      chunk->next = nullptr;
      return chunk;
    }

    Chunk* first = nullptr;    // handed on, not yet written, in report order
    Chunk* last = nullptr;
    std::size_t bytes = 0;     // in the chunks
    bool closed = false;       // no more chunks will come
    bool pending = false;      // `task` will write it, and has not started
    std::size_t banked = 0;    // bytes `task` holds, if banked
    int doneBefore = 0;        // if banked: the top-level points done when it was
    Task task;
    Segment* next = nullptr;
    // Read without the lock by tasks that ask whether they come before a waiting worker's.
    std::atomic<std::uint64_t> label{0};
  };
  struct ByLabel {
    bool operator()(const Segment* a, const Segment* b) const { return a->label < b->label; }
  };

  // A task running on a worker: its writer, the segment it writes, how deep it runs on top
  // of other tasks of the same worker.
  class Running final : public BufferSink, public Spawner, public ProgressSink {
   public:
    // Writes through `shared`, or through a writer of its own that fills `buffer`.
    Running(Pool& pool, Segment* segment, int depth, ReportWriter* shared, TextBuffer buffer = {})
        : pool_(pool), segment_(segment), depth_(depth) {
      if (shared != nullptr) {
        writer_ = shared;
      } else {
        own_ = std::make_unique<ReportWriter>(*this, std::move(buffer), &pool.stop_);
        writer_ = own_.get();
        if (pool.terminal_ != nullptr) writer_->SetProgress(this);
      }
    }

    void Take(TextBuffer& buffer, std::size_t used) override { pool_.Append(*this, buffer, used); }
    Hunger Hungry() override { return pool_.Hungry(*this); }
    // Set once, on the calling thread, before any other worker starts.
    bool Started() const override { return pool_.started_ && !pool_.solo_; }
    int Workers() const override { return pool_.workers_; }
    bool MayBank(std::size_t bytes) const override {
      return Started() && pool_.bankedBytes_.load(std::memory_order_relaxed) + bytes <= kMostBanked;
    }
    void Spawn(ReportWriter& report, Task task, std::size_t banked) override { pool_.Split(*this, std::move(task), banked, false, &report); }
    void OfferRest(RestOffer* offer) override { restOffer_ = offer; }
    void SpawnRest(Task task) override { pool_.Split(*this, std::move(task), 0, true); }
    void Update(std::uint64_t cliques, int done, int total) override { pool_.Progress(*this, cliques, done, total); }

    Pool& pool_;
    Segment* segment_;
    int depth_;
    ReportWriter* writer_ = nullptr;
    std::unique_ptr<ReportWriter> own_;
    std::uint64_t shownLines_ = 0;  // of this writer's lines, those counted in the progress
    RestOffer* restOffer_ = nullptr;
  };

  Spawner::Hunger Hungry(Running& run);
  void Start(Running& root);
  static bool HasRoomForWorker();
  // On the writer thread, before it writes: threads_ is its own until Join has joined it.
  void StartWorkers();
  void Append(Running& run, TextBuffer& buffer, std::size_t used);
  // The chunk for the first `used` bytes of `buffer`, which is left empty to fill next.
  std::unique_ptr<Chunk> MakeChunk(TextBuffer& buffer, std::size_t used);
  // Under the lock: puts `chunk` at the end of `segment`.
  void Queue(Segment* segment, std::unique_ptr<Chunk> chunk) {
    segment->bytes += chunk->data.size();
    queued_ += chunk->data.size();
    segment->Push(chunk.release());
  }
  // Under the lock, once a task `depth` deep on top of its worker's own has queued text in
  // `segment`: runs the level the writer waits for if no one else can, and waits for room, or
  // helps with what comes before, if the budget is spent. Nothing for the head, whose text
  // the writer takes next.
  void MakeRoom(const Segment* segment, int depth, std::unique_lock<std::mutex>& lock);
  // Under the lock: whether a sleeping worker is to be woken for the pending levels, which
  // neither the watching workers nor those woken already will take; if so, counts it as
  // woken. A woken worker that takes a level wakes the next one itself, so that the walk
  // that hands out levels one after another does not pay for every wake-up: on gnp-3000-0.1
  // those took the first walk a sixth of its time.
  bool ClaimWake() {
    const int taken = watching_ + waking_;
    if (idle_ <= taken || pending_ <= taken) return false;
    ++waking_;
    return true;
  }
  // Hands `task` out from `run`: its lines come next in the report, and `run`'s later ones
  // after them; or, if `last`, after every line `run` writes from now on. What `report`
  // holds, if given, is handed on first, under the same lock.
  void Split(Running& run, Task task, std::size_t banked, bool last = false, ReportWriter* report = nullptr);
  void Progress(Running& run, std::uint64_t lines, int done, int total);
  // Keeps the progress line moving, also while the workers wait for the writer.
  void DrawProgress();
  void RunPending(Segment* segment, std::unique_lock<std::mutex>& lock, int depth, FormChooser& chooser);
  void WorkLoop(FormChooser& chooser, bool newWorker = false);
  void WriteLoop();
  // The first segment of a pending task, if it comes before `before` (null: anywhere).
  Segment* EarliestPending(const Segment* before) const;
  // Spreads out labels after `from`, which keeps its own, so that a split there has room.
  void Relabel(const Segment* from);
  // Marks `segment` closed; true if it is the head, when the writer is to be told.
  bool Close(Segment* segment);
  void Fail(std::exception_ptr error);
  void FinishIfDone();
  // Idle workers want work, and so do workers that wait for room: the level the writer waits
  // for gets split for them.
  void UpdateHunger() {
    // Banked levels are taken by idle workers, but kept in reserve they are not: they come
    // later in the report than the tasks running, whose large levels had better be handed out
    // while they wait. Held back, those levels ran on one worker each at the end of
    // communities-800, with the others idle. Workers still being started want work too: told
    // that none did, the first walk went on with a level it had found, unable to hand out any
    // of it, while the workers came up and sat idle, 4 ms of gnp-200-0.5's 30.
    const int wanting = idle_ + roomWaiters_ + starting_;
    const Spawner::Hunger hunger = roomWaiters_ > pending_                         ? Spawner::Hunger::kWaiting
                                   : wanting > pending_                            ? Spawner::Hunger::kIdle
                                   : wanting + reserve_ > pending_ - bankedPending_ ? Spawner::Hunger::kLow
                                                                                   : Spawner::Hunger::kNone;
    hunger_.store(static_cast<int>(hunger), std::memory_order_relaxed);
    pendingCount_.store(pending_, std::memory_order_relaxed);
    std::uint64_t first = ~std::uint64_t{0};
    for (const Waiter* waiter : waiters_) first = std::min<std::uint64_t>(first, waiter->segment->label);
    firstWaiting_.store(first, std::memory_order_relaxed);
  }
  void Join();

  ReportWriter& report_;
  const int workers_;
  const int reserve_;  // levels kept ready beyond those wanted: more for more workers
  const SearchTuning& tuning_;
  ProgressSink* const terminal_;
  OrderedMemory memory_;            // for the cliques of ordered groups, on all workers
  const std::size_t budget_;        // bytes of lines held ahead of the writer, at most
  const std::size_t workerBuffer_;  // what a task's writer fills before handing it on

  std::mutex mutex_;
  std::unique_lock<std::mutex> Lock() {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    Relock(lock);
    return lock;
  }
  static void Relock(std::unique_lock<std::mutex>& lock) {
    for (int i = 0; i < kSpins; ++i) {
      if (lock.try_lock()) return;
      Pause();
    }
    lock.lock();
  }
  std::condition_variable work_;   // a pending task, or the end
  std::condition_variable write_;  // chunks or a closed segment at the head, or the end
  bool writerWaits_ = false;       // on write_: only then is it told, each call being a system call
  void WakeWriter() {
    if (writerWaits_) write_.notify_one();
  }
  // A worker waiting for room, and what it waits on.
  struct Waiter {
    std::condition_variable wake;
    const Segment* segment;
    int depth;  // of the task it waits in: below kMostHelpDepth it may run any earlier level
    std::size_t resumeAt;  // goes on once no more than this is queued
  };
  std::vector<Waiter*> waiters_;  // wake only those that can go on: woken all at once, they
                                  // would only fight over the lock
  void WakeWaiters() {
    for (Waiter* waiter : waiters_) waiter->wake.notify_one();
  }
  // Wakes the waiting workers that have room to go on now.
  void WakeWaitersWithRoom() {
    for (Waiter* waiter : waiters_) {
      if (queued_ <= waiter->resumeAt) waiter->wake.notify_one();
    }
  }
  // The most that may be queued before a worker writing `segment` waits for room: all of the
  // budget if little is queued before the segment, else three quarters. Lines far ahead of the
  // writer would otherwise fill the budget and stall the workers next to it, whose lines the
  // writer needs first. The look goes over a few hundred segments at most, under the lock; a
  // segment with more before it counts as far ahead.
  std::size_t RoomFor(const Segment* segment) const {
    constexpr int kMostLooked = 256;
    std::size_t before = 0;
    int looked = 0;
    for (const Segment* s = head_; s != segment && s != nullptr; s = s->next) {
      before += s->bytes;
      if (before > budget_ / 4 || ++looked > kMostLooked) return budget_ / 4 * 3;
    }
    return budget_;
  }
  // Whether a worker may run the pending `level` on top of a task `depth` deep: the level the
  // writer waits for always (nothing else could run it if every worker waited), others only
  // while the worker's stack has room for them.
  bool MayRun(const Segment* level, int depth) const { return level == head_ || depth < kMostHelpDepth; }
  // Wakes one waiting worker that may run the pending `level`: one whose own segment comes
  // later. A worker told once and too deep then is told again when the level is the head.
  void WakeOneFor(const Segment* level) {
    for (Waiter* waiter : waiters_) {
      if (waiter->segment->label > level->label && MayRun(level, waiter->depth)) {
        waiter->wake.notify_one();
        return;
      }
    }
  }
  Segment* restLevel_ = nullptr;   // the rest of the whole graph's level, until a worker takes it
  Segment* head_ = nullptr;        // the first segment not yet written
  std::atomic<const Segment*> writing_{nullptr};  // the same, for a look without the lock
  std::size_t queued_ = 0;         // bytes handed on and not yet written
  std::mutex spareMutex_;                          // for spare_ alone
  std::vector<TextBuffer> spare_;
  std::vector<TextBuffer> writerBuffers_;  // for the writers of tasks, reused
  // Of pending tasks, in report order. Its nodes come from a pool of its own, which is only
  // used under the lock (see Chunk).
  std::pmr::unsynchronized_pool_resource pendingNodes_;
  std::pmr::set<Segment*, ByLabel> pendingSegments_{&pendingNodes_};
  int roomWaiters_ = 0;
  int idle_ = 0;
  int starting_ = 0;  // workers to be started that have not yet come for work
  // Of the idle, those that watch for pending levels without sleeping; the others, seen under
  // the lock, are asleep on work_, or woken and not yet back under the lock (`waking_`).
  int watching_ = 0;
  int waking_ = 0;
  int pending_ = 0;
  int bankedPending_ = 0;  // of pending_
  int running_ = 0;
  bool finished_ = false;
  bool writeFailed_ = false;
  std::exception_ptr error_;
  std::atomic<bool> stop_{false};
  std::atomic<int> hunger_{0};
  std::atomic<int> pendingCount_{0};  // pending_, for a look without the lock
  std::atomic<std::size_t> bankedBytes_{0};  // held by the banked levels pending; changed under the lock
  // Watching workers that saw a pending level and went for the lock to take it. Each level
  // draws one watcher: all of them at once only fought over the lock with the walk that
  // hands the levels out.
  std::atomic<int> claims_{0};
  bool ClaimSeen() {
    int claims = claims_.load(std::memory_order_relaxed);
    return pendingCount_.load(std::memory_order_relaxed) > claims &&
           claims_.compare_exchange_weak(claims, claims + 1, std::memory_order_relaxed);
  }
  std::atomic<std::uint64_t> firstWaiting_{~std::uint64_t{0}};  // label of the first segment a worker waits in

  bool started_ = false;
  bool solo_ = false;  // no writer thread could be started: one worker it is
  std::chrono::steady_clock::time_point startAt_;
  std::chrono::steady_clock::time_point earlyStartAt_;
  std::chrono::steady_clock::time_point soonStartAt_;
  Thread writer_;
  std::vector<Thread> threads_;
  int firstWalkProcessor_ = -1;  // where the calling thread ran when the workers started
  std::uint64_t lines_ = 0;  // lines of the finished tasks other than the first
  std::uint64_t bytesWritten_ = 0;  // by the writer thread
  std::uint64_t trimmedAt_ = 0;
  std::atomic<bool> trimDue_{false};  // set by the writer, done by a worker
  std::size_t trimAbove_ = 0;       // resident bytes past which free memory is given back

  std::mutex progressMutex_;
  std::atomic<std::uint64_t> progressLines_{0};
  std::atomic<int> pointsDone_{0};
  std::atomic<int> pointsTotal_{0};
  // While banked levels wait, the first walk is ahead of the workers: the points done shown
  // are those before the last banked level started (before the first one, if none has),
  // else the first walk's; -1 where none waits. Changed under the lock.
  std::atomic<int> bankedDone_{-1};
};

Spawner::Hunger ParallelSearch::Pool::Hungry(Running& run) {
  if (!started_) {
    // Only the first task runs before the start, on the calling thread; it asks here at each
    // level large enough to hand out.
    const auto now = std::chrono::steady_clock::now();
    const bool early = now >= earlyStartAt_ ? report_.TopLevelAhead(2) : now >= soonStartAt_ && report_.TopLevelAhead(kSoonParts);
    if (now < startAt_ && !early) return Spawner::Hunger::kNone;
    Start(run);
  }
  if (solo_) return Spawner::Hunger::kNone;
  if (run.restOffer_ != nullptr && run.restOffer_->GiveRest()) run.restOffer_ = nullptr;
  if (tuning_.splitEverywhere) return Spawner::Hunger::kWaiting;
  const auto hunger = static_cast<Spawner::Hunger>(hunger_.load(std::memory_order_relaxed));
  // Small levels are worth handing out only from the part of the report the writer is at.
  if (hunger == Spawner::Hunger::kWaiting && run.segment_ != writing_.load(std::memory_order_relaxed) &&
      run.segment_->label.load(std::memory_order_relaxed) >= firstWaiting_.load(std::memory_order_relaxed)) {
    return Spawner::Hunger::kIdle;
  }
  return hunger;
}

void ParallelSearch::Pool::Start(Running& root) {
  started_ = true;
  const std::size_t resident = ResidentBytes();
  trimAbove_ = resident > ~std::size_t{0} - kTrimAbove ? 0 : resident + kTrimAbove;
  head_ = HasRoomForWorker() ? new (std::nothrow) Segment : nullptr;
  if (head_ == nullptr) {
    solo_ = true;  // not even room for one more: the first worker goes on alone
    return;
  }
  writing_.store(head_, std::memory_order_relaxed);
  root.segment_ = head_;
  running_ = 1;
  starting_ = workers_ - 1;
  UpdateHunger();
  // By default each free of a mapped block raises the size from which blocks are mapped, and
  // large blocks then stay in the threads' arenas once freed; kept fixed, they are given back.
  // Free memory at the top of an arena is no longer given back at the free that makes it,
  // though: each time, every processor of the search stopped to forget the pages (92 times
  // on facebook-850 on 15 workers), and memory is given back in bulk instead (WriteLoop).
  // The destructor sets the usual threshold again.
  ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
  ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  report_.Redirect(&root, &stop_, workerBuffer_);
  if (terminal_ != nullptr) {
    root.shownLines_ = report_.Lines();
    progressLines_ = report_.Lines();
    report_.SetProgress(&root);
  }
  // The writer thread starts the other workers, as it has nothing to write yet: started
  // here, they kept the first walk from its levels for 1.3 to 2.6 ms. It starts away from the
  // first walk's processor, as they do.
  firstWalkProcessor_ = CurrentProcessor();
  bool writing = false;
  try {
    writing = writer_.Start(
        [this] {
          try {
            StartWorkers();
            WriteLoop();
          } catch (...) {
            Fail(std::current_exception());
          }
        },
        std::array{firstWalkProcessor_});
  } catch (const std::bad_alloc&) {
    // As if no thread could be started.
  }
  if (!writing) {
    // Without a writer nothing can run ahead of the first task: it goes on alone.
    report_.Redirect(nullptr, nullptr, kFileBuffer);
    report_.SetProgress(terminal_);
    delete head_;
    head_ = nullptr;
    solo_ = true;
    return;
  }
}

void ParallelSearch::Pool::StartWorkers() {
  // Away from the busy first walk, and from this thread where other processors remain.
  const int here = CurrentProcessor();
  int k = 1;
  for (; k < workers_ && HasRoomForWorker(); ++k) {
    {
      // A search that has ended meanwhile needs no more workers, and its lines wait for this
      // thread: right after the bench's large cases, starting fourteen took up to 16 ms, and
      // the lines of a search done at 5.4 ms were written at 20 ms.
      std::lock_guard<std::mutex> lock(mutex_);
      if (finished_ || stop_) break;
    }
    try {
      Thread& worker = threads_.emplace_back();
      const bool started = worker.Start(
          [this] {
            try {
              FormChooser chooser(tuning_.adaptive);
              WorkLoop(chooser, true);
            } catch (...) {
              Fail(std::current_exception());
            }
          },
          std::array{firstWalkProcessor_, here});
      if (!started) {
        threads_.pop_back();
        break;  // fewer workers, not a failure
      }
    } catch (const std::bad_alloc&) {
      break;  // fewer workers, not a failure
    }
  }
  if (k < workers_) {
    std::lock_guard<std::mutex> lock(mutex_);
    starting_ -= workers_ - k;
    UpdateHunger();
  }
}

std::unique_ptr<ParallelSearch::Pool::Chunk> ParallelSearch::Pool::MakeChunk(TextBuffer& buffer, std::size_t used) {
  if (trimDue_.load(std::memory_order_relaxed) && trimDue_.exchange(false, std::memory_order_relaxed) &&
      ResidentBytes() > trimAbove_) {
    ::malloc_trim(0);
  }
  // A buffer more than half full is handed on as it is, and the writer fills a spare one
  // next: a buffer is seldom full to the byte, since a line that does not fit starts the
  // next. The short rest a task leaves when it hands out a level or ends is copied into a
  // chunk of its own size instead, before taking the lock that every worker and the writer
  // share. Chunks count by the memory they hold, so the budget bounds that memory.
  auto chunk = std::make_unique<Chunk>();
  chunk->size = used;
  if (2 * used > workerBuffer_ && buffer.size() == workerBuffer_) {
    TextBuffer next;
    {
      std::lock_guard<std::mutex> spareLock(spareMutex_);
      if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    next.Remake(workerBuffer_);
    chunk->data = std::move(buffer);
    buffer = std::move(next);
  } else {
    chunk->data = TextBuffer(used);
    std::copy(buffer.data(), buffer.data() + used, chunk->data.data());
  }
  return chunk;
}

void ParallelSearch::Pool::Append(Running& run, TextBuffer& buffer, std::size_t used) {
  std::unique_ptr<Chunk> chunk = MakeChunk(buffer, used);
  std::unique_lock<std::mutex> lock = Lock();
  Segment* segment = run.segment_;
  Queue(segment, std::move(chunk));
  if (segment == head_) {
    // Told once the lock is let go: woken under it, the writer would only wait for it.
    const bool wake = writerWaits_;
    lock.unlock();
    if (wake) write_.notify_one();
    return;
  }
  MakeRoom(segment, run.depth_, lock);
}

void ParallelSearch::Pool::MakeRoom(const Segment* segment, int depth, std::unique_lock<std::mutex>& lock) {
  if (segment == head_) return;
  // The writer waits for a level that no worker has taken, each busy with its own: it runs
  // here, on top of this worker's task, whose lines come later. Left until some worker was
  // done, such a level kept the writer waiting up to 5 ms at a time near the end of
  // gnp-90-0.8, with a third of the budget queued behind it. A worker idle or still starting
  // takes it soon enough; the first walk, handing out its first levels, had better go on.
  if (head_->pending && idle_ == 0 && starting_ == 0 && !stop_ && depth < kMostHelpDepth) {
    FormChooser chooser(tuning_.adaptive);
    RunPending(head_, lock, depth + 1, chooser);
    if (segment == head_) return;
  }
  // Ahead of the writer with the budget spent: help with what comes before, or wait.
  if (stop_ || queued_ <= budget_ / 4 * 3) return;
  std::size_t room = RoomFor(segment);
  if (queued_ <= room) return;
  for (;; room = RoomFor(segment)) {
    // Going on once a quarter of the budget is free again, not at every chunk.
    const std::size_t resumeAt = room - budget_ / 4;
    if (stop_ || queued_ <= resumeAt || segment == head_) return;
    if (Segment* earlier = EarliestPending(segment); earlier != nullptr && MayRun(earlier, depth)) {
      FormChooser chooser(tuning_.adaptive);
      RunPending(earlier, lock, depth + 1, chooser);
      continue;
    }
    Waiter waiter{{}, segment, depth, resumeAt};
    waiters_.push_back(&waiter);
    ++roomWaiters_;
    UpdateHunger();
    waiter.wake.wait(lock);
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
    --roomWaiters_;
    UpdateHunger();
  }
}

void ParallelSearch::Pool::Split(Running& run, Task task, std::size_t banked, bool last, ReportWriter* report) {
  // What `run` wrote last, handed on under the lock the split takes anyway: each time the
  // lock is taken, other workers may find it taken and sleep (a few thousand times a run on
  // gnp-100-0.8 on 15 workers, tens of microseconds each on a virtual machine).
  std::unique_ptr<Chunk> chunk;
  if (report != nullptr) report->HandOnTo([&](TextBuffer& buffer, std::size_t used) { chunk = MakeChunk(buffer, used); });
  // The level's segment, and unless the level comes last, one after it for the lines `run`
  // writes next; the lines written so far end `run`'s segment then.
  auto levelOwner = std::make_unique<Segment>();
  auto restOwner = last ? nullptr : std::make_unique<Segment>();
  Segment* level = levelOwner.get();
  Segment* rest = restOwner.get();
  level->pending = true;
  level->banked = banked;
  level->task = std::move(task);
  std::unique_lock<std::mutex> lock = Lock();
  if (chunk != nullptr) {
    // As Append does; a level the writer waits for is run or room waited for before the
    // split, whose places in the report are taken after.
    Queue(run.segment_, std::move(chunk));
    MakeRoom(run.segment_, run.depth_, lock);
  }
  Segment* segment = run.segment_;
  Segment* const after = segment->next;
  level->next = last ? after : rest;
  if (!last) rest->next = after;
  segment->next = level;
  // Labels between the segment's and the next one's, spread out again when there is no room.
  const std::uint64_t parts = last ? 2 : 3;
  const std::uint64_t next = after != nullptr ? after->label.load() : ~std::uint64_t{0};
  if (next - segment->label < parts) {
    level->label = segment->label.load();  // no room: to be spread out with the rest
    if (!last) rest->label = segment->label.load();
    Relabel(segment);
  } else {
    // At the end of the list, where the first walk hands out its levels one after another,
    // labels grow by a fixed step: by thirds, they would run out after a few dozen splits.
    const std::uint64_t part = (next - segment->label) / parts;
    const std::uint64_t step = after != nullptr ? part : std::min(part, kLastStep);
    level->label = segment->label + step;
    if (!last) rest->label = level->label + step;
  }
  try {
    pendingSegments_.insert(level);
  } catch (...) {
    // Out of memory: the report goes on as before the split (labels keep their order), and
    // the failure stops the search.
    segment->next = after;
    throw;
  }
  levelOwner.release();
  if (last) {
    restLevel_ = level;
  } else {
    restOwner.release();
    run.segment_ = rest;
  }
  ++pending_;
  if (banked > 0) {
    level->doneBefore = pointsDone_.load(std::memory_order_relaxed);
    if (bankedPending_ == 0) bankedDone_.store(level->doneBefore, std::memory_order_relaxed);
    ++bankedPending_;
    bankedBytes_.store(bankedBytes_.load(std::memory_order_relaxed) + banked, std::memory_order_relaxed);
  }
  UpdateHunger();
  const bool wakeIdle = ClaimWake();
  WakeOneFor(level);
  const bool wakeWriter = !last && Close(segment) && writerWaits_;
  lock.unlock();
  // Told once the lock is let go, as they take it first thing.
  if (wakeIdle) work_.notify_one();
  if (wakeWriter) write_.notify_one();
}

void ParallelSearch::Pool::Progress(Running& run, std::uint64_t lines, int done, int total) {
  progressLines_ += lines - run.shownLines_;
  run.shownLines_ = lines;
  if (total > 0) {
    pointsDone_.store(done, std::memory_order_relaxed);
    pointsTotal_.store(total, std::memory_order_relaxed);
  }
  DrawProgress();
}

void ParallelSearch::Pool::DrawProgress() {
  if (terminal_ != nullptr && progressMutex_.try_lock()) {
    const int banked = bankedDone_.load(std::memory_order_relaxed);
    const int done = pointsDone_.load(std::memory_order_relaxed);
    terminal_->Update(progressLines_.load(), banked >= 0 ? std::min(banked, done) : done, pointsTotal_.load());
    progressMutex_.unlock();
  }
}

bool ParallelSearch::Pool::Close(Segment* segment) {
  segment->closed = true;
  return segment == head_;
}

ParallelSearch::Pool::Segment* ParallelSearch::Pool::EarliestPending(const Segment* before) const {
  if (pendingSegments_.empty()) return nullptr;
  Segment* first = *pendingSegments_.begin();
  return before == nullptr || first->label < before->label ? first : nullptr;
}

void ParallelSearch::Pool::Relabel(const Segment* from) {
  // Splits pile up where a walk hands out level after level; spreading out only the segments
  // up to the first stretch with room enough keeps this short under the lock all share.
  constexpr std::uint64_t kRoom = std::uint64_t{1} << 24;  // between labels, after spreading
  std::uint64_t count = 0;
  Segment* end = from->next;
  for (; end != nullptr; end = end->next, ++count) {
    if ((end->label - from->label) / (count + 1) >= kRoom) break;
  }
  if (end != nullptr || (~std::uint64_t{0} - from->label) / (count + 1) >= kRoom) {
    const std::uint64_t step = ((end != nullptr ? end->label.load() : ~std::uint64_t{0}) - from->label) / (count + 1);
    std::uint64_t label = from->label;
    for (Segment* segment = from->next; segment != end; segment = segment->next) segment->label = label += step;
    UpdateHunger();
    return;
  }
  // No room up to the end of the list: all of it is spread out again.
  count = 0;
  for (const Segment* segment = head_; segment != nullptr; segment = segment->next) ++count;
  const std::uint64_t step = ~std::uint64_t{0} / (count + 1);
  std::uint64_t label = 0;
  for (Segment* segment = head_; segment != nullptr; segment = segment->next) segment->label = label += step;
  UpdateHunger();
}

void ParallelSearch::Pool::RunPending(Segment* segment, std::unique_lock<std::mutex>& lock, int depth, FormChooser& chooser) {
  Task task = std::move(segment->task);
  if (segment == restLevel_) restLevel_ = nullptr;
  segment->pending = false;
  pendingSegments_.erase(segment);
  --pending_;
  if (segment->banked > 0) {
    --bankedPending_;
    bankedDone_.store(bankedPending_ > 0 ? segment->doneBefore : -1, std::memory_order_relaxed);
    bankedBytes_.store(bankedBytes_.load(std::memory_order_relaxed) - segment->banked, std::memory_order_relaxed);
  }
  ++running_;
  UpdateHunger();
  TextBuffer buffer;
  if (!writerBuffers_.empty()) {
    buffer = std::move(writerBuffers_.back());
    writerBuffers_.pop_back();
  }
  const bool wakeIdle = ClaimWake();
  lock.unlock();
  if (wakeIdle) work_.notify_one();
  std::unique_ptr<Running> run;
  std::unique_ptr<Chunk> chunk;  // what the task wrote last, handed on under the lock taken below
  if (!stop_) {
    try {
      if (buffer.empty()) buffer.Remake(workerBuffer_);
      run = std::make_unique<Running>(*this, segment, depth, nullptr, std::move(buffer));
      SearchContext context{*run->writer_, chooser, tuning_, run.get(), &memory_};
      task(context);
      run->writer_->HandOnTo([&](TextBuffer& text, std::size_t used) { chunk = MakeChunk(text, used); });
    } catch (...) {
      Fail(std::current_exception());
    }
  }
  // What the task and its writer hold is freed before the lock is taken again.
  Segment* last = segment;
  std::uint64_t lines = 0;
  if (run != nullptr) {
    last = run->segment_;
    lines = run->writer_->Lines();
    buffer = run->writer_->ReleaseBuffer();
    run.reset();
  }
  task = nullptr;
  Relock(lock);
  if (chunk != nullptr) {
    Queue(last, std::move(chunk));
    MakeRoom(last, depth, lock);
  }
  lines_ += lines;
  if (!buffer.empty()) {
    try {
      writerBuffers_.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
      // Not kept for reuse, then.
    }
  }
  if (Close(last)) WakeWriter();
  --running_;
  FinishIfDone();
}

void ParallelSearch::Pool::WorkLoop(FormChooser& chooser, bool newWorker) {
  std::unique_lock<std::mutex> lock = Lock();
  if (newWorker) {
    --starting_;
    UpdateHunger();
  }
  for (;;) {
    // The rest of the whole graph's level first, which hands out the levels the others take
    // next; then the task earliest in the report: the writer waits for it soonest.
    if (Segment* segment = restLevel_ != nullptr ? restLevel_ : EarliestPending(nullptr)) {
      RunPending(segment, lock, 0, chooser);
      continue;
    }
    if (finished_) return;
    ++idle_;
    UpdateHunger();
    // Watched for a while before sleeping: a worker asleep is woken by the one that hands out
    // the level, and on a graph whose levels are handed out by the first walk alone, the
    // wakings took that walk a fifth of its time.
    ++watching_;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kWatchFor;
    bool seen = false;
    for (int i = 1; !seen; ++i) {
      seen = ClaimSeen();
      Pause();
      if (i % 16 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    Relock(lock);
    if (seen) claims_.fetch_sub(1, std::memory_order_relaxed);
    --watching_;
    if (!seen && pending_ == 0 && !finished_) {
      work_.wait(lock);
      if (waking_ > 0) --waking_;
    }
    --idle_;
    UpdateHunger();
  }
}

void ParallelSearch::Pool::WriteLoop() {
  // Chunks that follow one another in the report are written in one call, up to
  // kWriteAtOnce: a task's short rest is a chunk of its own, and on gnp-1000-0.3 most chunks
  // were a few dozen KiB, each costing the file system a call of its own.
  std::array<std::unique_ptr<Chunk>, kMostPieces> batch;
  std::array<ReportFile::Piece, kMostPieces> pieces;
  // Segments written, deleted once the lock is let go (see Chunk); linked by `next`.
  struct Written {
    Segment* first = nullptr;
    void Delete() {
      while (Segment* segment = first) {
        first = segment->next;
        delete segment;
      }
    }
    ~Written() { Delete(); }
  } written;
  std::unique_lock<std::mutex> lock = Lock();
  for (;;) {
    std::size_t count = 0;
    std::size_t bytes = 0;  // of text
    std::size_t held = 0;   // of memory
    for (;;) {
      if (head_ != nullptr && head_->first != nullptr) {
        const Chunk& first = *head_->first;
        if (count == batch.size() || (count > 0 && bytes + first.size > kWriteAtOnce)) break;
        bytes += first.size;
        held += first.data.size();
        head_->bytes -= first.data.size();
        batch[count++].reset(head_->Pop());
      } else if (head_ != nullptr && head_->closed && !head_->pending) {
        Segment* done = head_;
        head_ = head_->next;
        writing_.store(head_, std::memory_order_relaxed);
        done->next = written.first;
        written.first = done;
        for (Waiter* waiter : waiters_) {
          if (waiter->segment == head_) waiter->wake.notify_one();  // its segment is the head now
        }
        // A level not yet taken is what the report waits for now: idle workers were told when
        // it was made, but waiting workers too deep to run it then would wait for ever.
        if (head_ != nullptr && head_->pending) WakeOneFor(head_);
      } else {
        break;
      }
    }
    if (count > 0) {
      const bool write = !stop_;
      lock.unlock();
      written.Delete();
      for (std::size_t i = 0; i < count; ++i) pieces[i] = {batch[i]->data.data(), batch[i]->size};
      const bool wrote = write && report_.WriteToFile(std::span(pieces.data(), count));
      try {
        std::lock_guard<std::mutex> spareLock(spareMutex_);
        for (std::size_t i = 0; i < count; ++i) {
          if (batch[i]->data.size() == workerBuffer_) spare_.push_back(std::move(batch[i]->data));
        }
      } catch (const std::bad_alloc&) {
        // Not kept for reuse, then.
      }
      for (std::size_t i = 0; i < count; ++i) batch[i].reset();
      Relock(lock);
      if (write && !wrote) {
        writeFailed_ = true;
        stop_ = true;
        WakeWaiters();
      }
      queued_ -= held;
      if (wrote) bytesWritten_ += bytes;
      DrawProgress();
      // Chunks are made on the workers and freed here, so the free memory lies about in the
      // arenas of every thread; given back now and then, the process stays near its budget.
      // Only once the process holds much more than at the start, though: each time, every
      // processor is stopped to forget the pages given back, and they are faulted in again
      // when used. The next worker to hand on a chunk does it (Append): every line passes
      // through this thread, which on large reports is the one the others wait for. Once
      // every task is done nothing more is made, and what is left is only written out.
      if (!finished_ && bytesWritten_ - trimmedAt_ >= kTrimEvery) {
        trimmedAt_ = bytesWritten_;
        trimDue_.store(true, std::memory_order_relaxed);
      }
      if (roomWaiters_ > 0) WakeWaitersWithRoom();
      continue;
    }
    if (finished_ && (head_ == nullptr || stop_)) return;
    if (written.first != nullptr) {
      lock.unlock();
      written.Delete();
      Relock(lock);
      continue;
    }
    writerWaits_ = true;
    write_.wait(lock);
    writerWaits_ = false;
  }
}

void ParallelSearch::Pool::Fail(std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_) error_ = std::move(error);
  stop_ = true;
  WakeWaiters();
  work_.notify_all();
  write_.notify_all();
}

void ParallelSearch::Pool::FinishIfDone() {
  if (running_ > 0 || pending_ > 0) return;
  finished_ = true;
  work_.notify_all();
  write_.notify_all();
  WakeWaiters();
}

void ParallelSearch::Pool::Join() {
  // The writer first: it starts the other workers.
  writer_.Join();
  for (Thread& thread : threads_) thread.Join();
  threads_.clear();
  while (head_ != nullptr) {
    Segment* done = head_;
    head_ = head_->next;
    delete done;
  }
}

ParallelSearch::Outcome ParallelSearch::Pool::Run(const Task& root) {
  const auto now = std::chrono::steady_clock::now();
  startAt_ = now + kStartAfter;
  earlyStartAt_ = now + kEarlyStartAfter;
  soonStartAt_ = now + kSoonStartAfter;
  const std::uint64_t rootLinesBefore = report_.Lines();
  const std::uint64_t start = report_.Written() + report_.Buffered();
  Running run(*this, nullptr, 0, &report_);
  FormChooser chooser(tuning_.adaptive);
  try {
    if (tuning_.splitEverywhere) Start(run);
    SearchContext context{report_, chooser, tuning_, &run, &memory_};
    root(context);
    if (started_ && !solo_) report_.HandOn();
  } catch (...) {
    if (!started_ || solo_) throw;
    Fail(std::current_exception());
  }
  if (!started_ || solo_) return {report_.Lines() - rootLinesBefore, false, 0};
  try {
    {
      std::unique_lock<std::mutex> lock = Lock();
      if (Close(run.segment_)) WakeWriter();
      --running_;
      FinishIfDone();
    }
    WorkLoop(chooser);
  } catch (...) {
    Fail(std::current_exception());
  }
  Join();
  // What the writer thread wrote went past the report writer; what it still held is gone.
  report_.AddWritten(bytesWritten_);
  report_.DropBuffered();  // never written; after a complete search there is nothing left
  report_.Redirect(nullptr, nullptr, kFileBuffer);
  report_.SetProgress(terminal_);
  if (writeFailed_) {
    report_.MarkFailed();
    return {0, false, 0};
  }
  if (error_) return {0, true, report_.Written() - start};
  return {report_.Lines() - rootLinesBefore + lines_, false, 0};
}

bool ParallelSearch::Pool::HasRoomForWorker() {
  // Under a limit on address space, what a worker takes (its stack above all) could leave the
  // search too little: a worker is started only while a good deal more is still to be had.
  // Should memory run out all the same, the search goes on on one worker (clique_search.cpp).
  // Without such a limit there is nothing to look at: each look maps and unmaps memory,
  // which stops every processor the search runs on.
  static const bool limited = [] {
    rlimit limit{};
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
      if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return true;
    }
    return false;
  }();
  if (!limited) return true;
  void* room = std::malloc(kWorkerRoom);
  if (room == nullptr) return false;
  std::free(room);
  return true;
}

ParallelSearch::ParallelSearch(ReportWriter& report, int workers, const SearchTuning& tuning)
    : pool_(std::make_unique<Pool>(report, workers, tuning)) {}

ParallelSearch::~ParallelSearch() {
  // The buffers the workers leave lie in the memory pools of threads now gone. Freed under
  // the usual threshold, each pool gives its free pages back with a call of its own, 1.5 to
  // 1.9 ms in all on gnp-200-0.5 (25 ms on 15 processors), for pages that go with the process
  // anyway or serve the next search; the run took about 1 ms less without. The default
  // threshold is set again after.
  ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  pool_.reset();
  ::mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
}

ParallelSearch::Outcome ParallelSearch::Run(const Task& root) { return pool_->Run(root); }

}  // namespace cliques
