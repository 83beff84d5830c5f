// randnet outfile points connection_probability: writes a random undirected
// graph on `points` points, each pair joined with the given probability, as
// an adjacency matrix file. Every message and exit status is decided here.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <new>
#include <optional>
#include <string_view>

#include "arguments.h"
#include "progress.h"
#include "random_matrix.h"

namespace {

constexpr int kFailure = 255;
constexpr int kOutOfMemory = 1;

// With descriptor 2 closed, the output file would be opened as descriptor 2
// and a message would land in it. Then the error stream is put in its failed
// state, so it stays silent, and every closed slot from 0 to 2 is taken by
// /dev/null before any file is opened.
void GuardStandardDescriptors() {
  if (::fcntl(STDERR_FILENO, F_GETFD) == -1) std::cerr.setstate(std::ios::badbit);
  for (;;) {
    const int fd = ::open("/dev/null", O_RDWR);
    if (fd < 0) break;
    if (fd > STDERR_FILENO) {
      ::close(fd);
      break;
    }
  }
}

// A write past the file size limit would end the process by SIGXFSZ; ignored,
// the write fails instead and the run ends with "Cannot write" like any other
// write error.
void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

// Memory held back until the matrix is built, for the moment it runs out. The
// handler gives it back and throws, so the std::bad_alloc always has room to
// be made and caught; on a heap too full even for that, throwing would end in
// std::terminate.
void* memoryReserve = nullptr;
constexpr std::size_t kMemoryReserveBytes = std::size_t{64} << 10;

void OnAllocationFailure() {
  std::free(memoryReserve);
  memoryReserve = nullptr;
  throw std::bad_alloc();
}

// Takes the reserve and installs the handler; false if not even the reserve
// can be had.
bool KeepMemoryReserve() {
  memoryReserve = std::malloc(kMemoryReserveBytes);
  if (memoryReserve == nullptr) return false;
  std::set_new_handler(OnAllocationFailure);
  return true;
}

// Writes a message only while the error stream is in a good state. A message
// into a pipe that nobody reads must fail like any other write to a failing
// standard error, not end the run by SIGPIPE, so the signal is ignored while
// it is written.
void Report(std::string_view first, std::string_view second = {}, bool lineEnd = true) {
  if (std::cerr.fail()) return;
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool ignoring = ::sigaction(SIGPIPE, &ignore, &previous) == 0;
  std::cerr << first << second;
  if (lineEnd) std::cerr << '\n';
  std::cerr.flush();
  if (ignoring) ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace

int main(int argc, char* argv[]) {
  IgnoreFileSizeSignal();
  GuardStandardDescriptors();
  if (argc != 4) {
    Report("Usage : randnet.exe outfile points connection_probability", {}, false);
    return kFailure;
  }
  const char* const outfile = argv[1];
  const int fd = ::open(outfile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) {
    Report("Cannot open ", outfile);
    return kFailure;
  }
  const auto points = ParsePoints(argv[2]);
  if (!points) {
    Report("The number of points must be a valid positive integer.");
    return kFailure;
  }
  const auto probability = ParseProbability(argv[3]);
  if (!probability) {
    Report("The connection probability must be valid floating-point number between 0 and 1.");
    return kFailure;
  }
  if (!KeepMemoryReserve()) {
    Report("out of memory");
    return kOutOfMemory;
  }
  std::optional<TerminalProgress> progress = TerminalProgress::OnStandardError();
  const MatrixOutcome outcome =
      WriteRandomMatrix(fd, *points, *probability, static_cast<long>(std::time(nullptr)), progress ? &*progress : nullptr);
  if (progress) progress->Erase();  // before any message
  switch (outcome) {
    case MatrixOutcome::written:
      return 0;
    case MatrixOutcome::outOfMemory:
      Report("out of memory");
      return kOutOfMemory;
    case MatrixOutcome::writeFailed:
      Report("Cannot write ", outfile);
      return kFailure;
  }
  return kFailure;
}
