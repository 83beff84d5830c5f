#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace tomatrix {
namespace {

// The temporary files not yet renamed, for the signal handler: it can only reach what is
// global and may only read it, so each slot holds its path in place and an armed flag that
// is set once the path is complete.
struct PendingFile {
  char path[PATH_MAX];
  volatile sig_atomic_t armed;
};
constexpr int kSlots = 2;  // the matrix and the names
PendingFile pendingFiles[kSlots];

constexpr int kCleanupSignals[] = {SIGHUP, SIGINT, SIGTERM};

void RemovePendingFiles(int signal) {
  for (PendingFile& file : pendingFiles) {
    if (file.armed) ::unlink(file.path);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Installs the handler once, for the signals that are not ignored (a run under nohup keeps
// ignoring SIGHUP).
void CatchCleanupSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int number : kCleanupSignals) {
    struct sigaction previous {};
    if (::sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemovePendingFiles;
    sigemptyset(&action.sa_mask);
    for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(number, &action, nullptr);
  }
}

int Arm(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int slot = 0; slot < kSlots; ++slot) {
    PendingFile& file = pendingFiles[slot];
    if (file.armed) continue;
    std::memcpy(file.path, path.c_str(), path.size() + 1);
    file.armed = 1;
    return slot;
  }
  return -1;
}

void Disarm(int slot) {
  if (slot >= 0) pendingFiles[slot].armed = 0;
}

std::string Describe(const std::string& what, int error) { return what + ": " + std::strerror(error); }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<OutputFile> OutputFile::Create(const std::string& path, bool standardOutputOpen, std::string& error) {
  if (path == "-") {
    if (!standardOutputOpen) {
      error = Describe("cannot write", EBADF);
      return std::nullopt;
    }
    return OutputFile(STDOUT_FILENO, {}, {}, -1);
  }
  std::string destination = path;
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) {
    error = Describe("cannot write", errno);
    return std::nullopt;
  }
  if (exists && S_ISDIR(existing.st_mode)) {
    error = "is a directory";
    return std::nullopt;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      error = Describe("cannot open", errno);
      return std::nullopt;
    }
    return OutputFile(fd, {}, {}, -1);
  }
  struct stat link {};
  if (exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // Follow a symbolic link, so the link stays and its target is replaced.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      destination = resolved;
      std::free(resolved);
    }
  }
  const std::string base = BaseOf(destination);
  if (base.empty()) {
    error = "is a directory";
    return std::nullopt;
  }
  const std::string directory = DirectoryOf(destination);
  // Hidden, and short enough to stay within the name limit whatever the base is.
  const std::string stem = directory + "/." + base.substr(0, 200) + ".tomatrix-" + std::to_string(::getpid()) + "-";
  CatchCleanupSignals();
  for (int attempt = 0;; ++attempt) {
    std::string temporary = stem + std::to_string(attempt);
    // A signal between the creation and the arming would leave the file behind: it waits
    // until the handler knows the path.
    sigset_t cleanup;
    sigset_t previous;
    sigemptyset(&cleanup);
    for (const int number : kCleanupSignals) sigaddset(&cleanup, number);
    ::pthread_sigmask(SIG_BLOCK, &cleanup, &previous);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    const int openError = errno;
    const int slot = fd >= 0 ? Arm(temporary) : -1;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
      if (openError == EEXIST && attempt < 100) continue;
      error = Describe("cannot create a file in " + directory, openError);
      return std::nullopt;
    }
    if (exists) ::fchmod(fd, existing.st_mode & 07777);
    return OutputFile(fd, std::move(temporary), std::move(destination), slot);
  }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(other.fd_), temporary_(std::move(other.temporary_)), destination_(std::move(other.destination_)),
      slot_(other.slot_) {
  other.fd_ = -1;
  other.temporary_.clear();
  other.slot_ = -1;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  Disarm(slot_);
  slot_ = -1;
}

bool OutputFile::Commit(std::string& error) {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    error = Describe("cannot close", errno);
    Discard();
    return false;
  }
  if (!temporary_.empty()) {
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
      error = Describe("cannot put the new file in place", errno);
      Discard();
      return false;
    }
    temporary_.clear();
    Disarm(slot_);
    slot_ = -1;
  }
  return true;
}

bool IsSameFile(int inputFd, const std::string& path) {
  if (path == "-") return false;
  struct stat input {};
  struct stat output {};
  if (::fstat(inputFd, &input) != 0 || ::stat(path.c_str(), &output) != 0) return false;
  return S_ISREG(input.st_mode) && input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

bool IsSameDestination(const std::string& first, const std::string& second) {
  if (first == "-" || second == "-") return first == second;
  struct stat a {};
  struct stat b {};
  if (::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0) {
    // A device or FIFO can take both, as /dev/null does.
    return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  std::error_code ignored;
  const auto firstPlace = std::filesystem::weakly_canonical(std::filesystem::absolute(first, ignored), ignored);
  const auto secondPlace = std::filesystem::weakly_canonical(std::filesystem::absolute(second, ignored), ignored);
  return firstPlace == secondPlace;
}

}  // namespace tomatrix
