#include "report_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "write_all.h"

namespace cliques {
namespace {

// Text held while the helper empties the file: more than a search writes before it starts its
// workers.
constexpr std::size_t kHoldBytes = std::size_t{8} << 20;
// The helper only calls the kernel; a small stack keeps it from costing the search address
// space under a limit.
constexpr std::size_t kHelperStack = std::size_t{64} << 10;

bool CutTo(int fd, off_t size) {
  int result;
  do {
    result = ::ftruncate(fd, size);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Whether the old text at `path` (the file `status` describes) starts with `lead`: read
// through a descriptor of its own, as the report's is write-only.
bool StartsWith(const char* path, const struct stat& status, char lead) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat read {};
  char first = 0;
  const bool starts = ::fstat(fd, &read) == 0 && read.st_dev == status.st_dev && read.st_ino == status.st_ino &&
                      ::pread(fd, &first, 1, 0) == 1 && first == lead;
  ::close(fd);
  return starts;
}

// Cuts an old file to the one byte `lead`. Emptied to nothing, the file would be written out
// whole at the close by a file system that guards files emptied and written again against a
// crash, and the cut would wait for the old text's writing-out too. Only an old text that
// starts with `lead` (`leadFirst`: an old report) is cut so: until `lead` is written, a run
// killed after the cut leaves the old text's first byte, a start of the report only then;
// other old text is emptied.
ReportFile::Cut CutOld(int fd, char lead, bool leadFirst) {
  if (leadFirst && CutTo(fd, 1) && ::pwrite(fd, &lead, 1, 0) == 1) return ReportFile::Cut::kToLead;
  // Under a file size limit of zero, say: emptied, then.
  return CutTo(fd, 0) ? ReportFile::Cut::kEmptied : ReportFile::Cut::kFailed;
}

// Blocks are taken this much ahead of the text, once this much is written. Written into blocks
// it has already, text costs the kernel much less than text it has to find blocks for as it
// goes: a plain test program wrote 832 MiB at 3.7-4.1 GB/s so, and at 6.3-6.6 GB/s with 8 MiB
// taken at a time. On large reports the writer thread is what every worker waits for. Small
// reports take none: taking them and giving back the rest cost about a millisecond, a third of
// the run on a small graph. A run killed before the close leaves what it took past the end of
// the file, until the file is written again or removed; the text is the same.
constexpr std::uint64_t kReserveAhead = std::uint64_t{8} << 20;

// Whether blocks are taken ahead for `fd`: a regular file on a file system that gives back the
// blocks past the end of a file when it is cut to its own length (ext4, XFS), and no file size
// limit, which the taking must not reach before the text does.
bool ReservesAhead(int fd) {
  struct stat status {};
  struct statfs fileSystem {};
  rlimit limit{};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::fstatfs(fd, &fileSystem) == 0 &&
         (fileSystem.f_type == EXT4_SUPER_MAGIC || fileSystem.f_type == XFS_SUPER_MAGIC) &&
         ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

}  // namespace

// The helper cuts the file and ends: waiting for the cut is joining it.
struct ReportFile::Helper {
  int fd = -1;
  char lead = 0;
  bool leadFirst = false;
  pthread_t thread{};
  std::atomic<bool> done{false};  // for a look without waiting
  Cut cut = Cut::kFailed;
};

void* ReportFile::RunHelper(void* argument) {
  auto& helper = *static_cast<Helper*>(argument);
  helper.cut = CutOld(helper.fd, helper.lead, helper.leadFirst);
  helper.done.store(true, std::memory_order_release);
  return nullptr;
}

ReportFile::ReportFile() = default;

ReportFile::ReportFile(int fd) : fd_(fd) {
  if (fd_ < 0 || !ReservesAhead(fd_)) return;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return;
  reserving_ = true;
  at_ = static_cast<std::uint64_t>(at);
}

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
  std::swap(lead_, other.lead_);
  std::swap(broken_, other.broken_);
  std::swap(held_, other.held_);
  std::swap(heldBytes_, other.heldBytes_);
  std::swap(reserving_, other.reserving_);
  std::swap(at_, other.at_);
  std::swap(reservedTo_, other.reservedTo_);
}

ReportFile::~ReportFile() { Close(); }

bool ReportFile::Open(const char* path, bool helper, char lead) {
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
  const bool leadFirst = StartsWith(path, status, lead);
  if (helper && StartHelper(fd, lead, leadFirst)) return true;
  const Cut cut = CutOld(fd, lead, leadFirst);
  if (cut == Cut::kFailed) {
    ::close(fd);
    return false;
  }
  *this = ReportFile(fd);
  lead_ = cut == Cut::kToLead;
  return true;
}

bool ReportFile::StartHelper(int fd, char lead, bool leadFirst) {
  std::unique_ptr<Helper> started;
  try {
    started = std::make_unique<Helper>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  started->fd = fd;
  started->lead = lead;
  started->leadFirst = leadFirst;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, kHelperStack);
  const bool running = ::pthread_create(&started->thread, &attributes, RunHelper, started.get()) == 0;
  ::pthread_attr_destroy(&attributes);
  if (!running) return false;
  *this = ReportFile(fd);
  helper_ = std::move(started);
  ready_ = false;
  return true;
}

bool ReportFile::Write(const char* data, std::size_t size) {
  if (fd_ < 0) return true;
  if (broken_) return false;
  if (!ready_ && Hold(data, size)) return true;
  if (!ready_ && !Settle()) {
    broken_ = true;
    return false;
  }
  if (size > 0) lead_ = false;  // the text takes the lead byte's place, written or not
  if (!WriteOut(data, size)) {
    broken_ = true;  // later text would not follow on from the file's end
    return false;
  }
  return true;
}

bool ReportFile::WriteOut(const char* data, std::size_t size) {
  Reserve(size);
  if (!WriteAll(fd_, data, size)) return false;
  at_ += size;
  return true;
}

bool ReportFile::WriteGathered(std::span<const Piece> pieces) {
  if (fd_ < 0) return true;
  if (broken_) return false;
  if (!ready_) {
    // Held or written one by one while the file is being emptied, as Write does.
    for (const Piece& piece : pieces) {
      if (!Write(piece.data, piece.size)) return false;
    }
    return true;
  }
  constexpr std::size_t kAtOnce = 64;
  std::array<iovec, kAtOnce> vector;
  for (std::size_t first = 0; first < pieces.size(); first += kAtOnce) {
    const std::size_t count = std::min(kAtOnce, pieces.size() - first);
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) {
      vector[i] = {const_cast<char*>(pieces[first + i].data), pieces[first + i].size};
      size += pieces[first + i].size;
      if (pieces[first + i].size > 0) lead_ = false;
    }
    Reserve(size);
    if (!WriteAllGathered(fd_, vector.data(), count)) {
      broken_ = true;
      return false;
    }
    at_ += size;
  }
  return true;
}

void ReportFile::Reserve(std::size_t size) {
  if (!reserving_ || at_ < kReserveAhead || at_ + size <= reservedTo_) return;
  const std::uint64_t from = std::max(at_, reservedTo_);
  const std::uint64_t length = std::max<std::uint64_t>(kReserveAhead, at_ + size - from);
  // Taken or not, the text is written all the same: where the file system cannot take them
  // (no room, say), it is not asked again. Some may have been taken all the same, to be given
  // back with the rest.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(length)) != 0) reserving_ = false;
  reservedTo_ = from + length;
}

void ReportFile::Release() {
  struct stat status {};
  // Cut to its own length, the file keeps its text and loses the blocks past it.
  if (reservedTo_ > 0 && ::fstat(fd_, &status) == 0 && static_cast<std::uint64_t>(status.st_size) < reservedTo_) {
    (void)CutTo(fd_, status.st_size);
  }
  reservedTo_ = 0;
  reserving_ = false;
}

bool ReportFile::Hold(const char* data, std::size_t size) {
  if (helper_->done.load(std::memory_order_acquire) || heldBytes_ + size > kHoldBytes) return false;
  if (held_ == nullptr) {
    held_.reset(static_cast<char*>(std::malloc(kHoldBytes)));
    if (held_ == nullptr) return false;  // waited for, then
  }
  std::memcpy(held_.get() + heldBytes_, data, size);
  heldBytes_ += size;
  return true;
}

bool ReportFile::Settle() {
  ::pthread_join(helper_->thread, nullptr);
  const Cut cut = helper_->cut;
  helper_.reset();
  ready_ = true;
  lead_ = cut == Cut::kToLead;
  const std::unique_ptr<char[], FreeBytes> held = std::move(held_);
  const std::size_t heldBytes = std::exchange(heldBytes_, 0);
  if (cut == Cut::kFailed) return false;
  if (heldBytes == 0) return true;
  lead_ = false;
  return WriteOut(held.get(), heldBytes);
}

bool ReportFile::Ready() {
  if (fd_ < 0) return true;
  if (!broken_ && !ready_ && !Settle()) broken_ = true;
  return !broken_;
}

void ReportFile::FreeBytes::operator()(char* bytes) const { std::free(bytes); }

bool ReportFile::Close() {
  // A helper still running is ended here: a cut that failed fails the close.
  bool good = !broken_;
  if (!ready_ && !Settle()) good = false;
  // Nothing was written over the lead byte: the report is empty.
  if (lead_ && fd_ >= 0 && !CutTo(fd_, 0)) good = false;
  ready_ = true;
  lead_ = false;
  broken_ = false;
  if (fd_ >= 0) {
    Release();
    if (::close(fd_) != 0) good = false;
    fd_ = -1;
  }
  return good;
}

}  // namespace cliques
