#include "report_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "write_all.h"

namespace cliques {
namespace {

// How much new text the helper lets pile up before it has the kernel write it out.
constexpr std::uint64_t kWriteOutStep = std::uint64_t{16} << 20;
// Text held while the helper empties the file: more than a search writes before it starts its
// workers.
constexpr std::size_t kHoldBytes = std::size_t{8} << 20;
// The helper only calls the kernel; a small stack keeps it from costing the search address
// space under a limit.
constexpr std::size_t kHelperStack = std::size_t{64} << 10;

bool Empty(int fd) {
  int result;
  do {
    result = ::ftruncate(fd, 0);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

struct ReportFile::Helper {
  int fd = -1;
  pthread_t thread{};
  std::mutex mutex;
  std::condition_variable toHelper;
  std::condition_variable toWriter;
  std::atomic<bool> emptied{false};
  bool failed = false;
  bool done = false;
  std::uint64_t written = 0;  // how far the text goes, as last told
};

void* ReportFile::RunHelper(void* argument) {
  auto& helper = *static_cast<Helper*>(argument);
  const bool emptied = Empty(helper.fd);
  std::unique_lock<std::mutex> lock(helper.mutex);
  helper.failed = !emptied;
  helper.emptied.store(true, std::memory_order_release);
  helper.toWriter.notify_all();
  std::uint64_t started = 0;
  for (;;) {
    helper.toHelper.wait(lock, [&] { return helper.done || helper.written > started; });
    if (helper.done || helper.failed) break;
    const std::uint64_t to = helper.written;
    lock.unlock();
    // Only starts the writing out; errors of the text reach the run through its writes.
    ::sync_file_range(helper.fd, static_cast<off_t>(started), static_cast<off_t>(to - started),
                      SYNC_FILE_RANGE_WRITE);
    started = to;
    lock.lock();
  }
  return nullptr;
}

ReportFile::ReportFile() = default;

ReportFile::ReportFile(int fd) : fd_(fd) {}

ReportFile::ReportFile(ReportFile&& other) noexcept { Swap(other); }

ReportFile& ReportFile::operator=(ReportFile&& other) noexcept {
  ReportFile taken(std::move(other));
  Swap(taken);  // what this held is closed with `taken`
  return *this;
}

void ReportFile::Swap(ReportFile& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(helper_, other.helper_);
  std::swap(ready_, other.ready_);
  std::swap(writeOut_, other.writeOut_);
  std::swap(broken_, other.broken_);
  std::swap(held_, other.held_);
  std::swap(heldBytes_, other.heldBytes_);
  std::swap(written_, other.written_);
  std::swap(told_, other.told_);
}

ReportFile::~ReportFile() { Close(); }

bool ReportFile::Open(const char* path, bool helper) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    ::close(fd);
    const int truncated = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (truncated < 0) return false;
    *this = ReportFile(truncated);
    return true;
  }
  // Opening with truncation leaves anything but a regular file as it is, and of an empty one
  // it only sets the time of the last change.
  if (!S_ISREG(status.st_mode) || status.st_size == 0) {
    if (S_ISREG(status.st_mode)) {
      const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
      ::futimens(fd, now);
    }
    *this = ReportFile(fd);
    return true;
  }
  if (helper && StartHelper(fd)) return true;
  if (!Empty(fd)) {
    ::close(fd);
    return false;
  }
  *this = ReportFile(fd);
  writeOut_ = true;
  return true;
}

bool ReportFile::StartHelper(int fd) {
  std::unique_ptr<Helper> started;
  try {
    started = std::make_unique<Helper>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  started->fd = fd;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, kHelperStack);
  const bool running = ::pthread_create(&started->thread, &attributes, RunHelper, started.get()) == 0;
  ::pthread_attr_destroy(&attributes);
  if (!running) return false;
  *this = ReportFile(fd);
  helper_ = std::move(started);
  ready_ = false;
  writeOut_ = true;
  return true;
}

bool ReportFile::Write(const char* data, std::size_t size) {
  if (fd_ < 0) return true;
  if (broken_) return false;
  if (!ready_ && Hold(data, size)) return true;
  if ((!ready_ && !Settle()) || !WriteAll(fd_, data, size)) {
    broken_ = true;  // later text would not follow on from the file's end
    return false;
  }
  if (writeOut_) Advance(size);
  return true;
}

bool ReportFile::Hold(const char* data, std::size_t size) {
  if (helper_->emptied.load(std::memory_order_acquire) || heldBytes_ + size > kHoldBytes) return false;
  if (held_ == nullptr) {
    held_.reset(static_cast<char*>(std::malloc(kHoldBytes)));
    if (held_ == nullptr) return false;  // waited for, then
  }
  std::memcpy(held_.get() + heldBytes_, data, size);
  heldBytes_ += size;
  return true;
}

bool ReportFile::Settle() {
  {
    std::unique_lock<std::mutex> lock(helper_->mutex);
    helper_->toWriter.wait(lock, [&] { return helper_->emptied.load(std::memory_order_relaxed); });
  }
  ready_ = true;
  const std::unique_ptr<char[], FreeBytes> held = std::move(held_);
  const std::size_t heldBytes = std::exchange(heldBytes_, 0);
  if (helper_->failed) return false;
  if (heldBytes == 0) return true;
  if (!WriteAll(fd_, held.get(), heldBytes)) return false;
  Advance(heldBytes);
  return true;
}

bool ReportFile::Ready() {
  if (fd_ < 0) return true;
  if (!broken_ && !ready_ && !Settle()) broken_ = true;
  return !broken_;
}

void ReportFile::FreeBytes::operator()(char* bytes) const { std::free(bytes); }

void ReportFile::Advance(std::size_t size) {
  written_ += size;
  if (written_ - told_ < kWriteOutStep) return;
  const std::uint64_t from = std::exchange(told_, written_);
  if (helper_ == nullptr) {
    // No helper: started here, which costs less than the write-out of all of it at the close.
    ::sync_file_range(fd_, static_cast<off_t>(from), static_cast<off_t>(written_ - from), SYNC_FILE_RANGE_WRITE);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(helper_->mutex);
    helper_->written = written_;
  }
  helper_->toHelper.notify_one();
}

bool ReportFile::Close() {
  bool good = !broken_ && (ready_ || Settle());
  if (helper_ != nullptr) {
    {
      std::lock_guard<std::mutex> lock(helper_->mutex);
      helper_->done = true;
    }
    helper_->toHelper.notify_one();
    ::pthread_join(helper_->thread, nullptr);
    if (helper_->failed) good = false;
    helper_.reset();
  }
  ready_ = true;
  writeOut_ = false;
  broken_ = false;
  if (fd_ >= 0) {
    if (::close(fd_) != 0) good = false;
    fd_ = -1;
  }
  return good;
}

}  // namespace cliques
