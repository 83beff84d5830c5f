#include "progress.h"

#include "write_all.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>

namespace {

constexpr auto kInterval = std::chrono::milliseconds(250);
constexpr int kLongestLine = 160;
constexpr int kFallbackWidth = 80;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGPIPE};

// What the signal handlers need to blank the line: the terminal, and how many columns of it
// may hold text of the line.
std::atomic<int> shownFd{-1};
std::atomic<int> shownLength{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

bool InForeground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

// Async-signal-safe as well: no library call but write.
void Blank(int fd, int length) {
  char text[kLongestLine + 2];
  text[0] = '\r';
  for (int i = 1; i <= length; ++i) text[i] = ' ';
  text[length + 1] = '\r';
  WriteAll(fd, text, static_cast<std::size_t>(length) + 2);
}

extern "C" void BlankAndDie(int signal) {
  const int fd = shownFd.load();
  const int length = shownLength.load();
  if (fd >= 0 && length > 0 && InForeground(fd)) Blank(fd, length);
  // Blocked while this handler runs, so the default action follows as soon as it returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

int Columns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kFallbackWidth;
  return size.ws_col;
}

}  // namespace

std::optional<TerminalProgress> TerminalProgress::OnStandardError() {
  if (!std::cerr.good() || ::isatty(STDERR_FILENO) != 1) return std::nullopt;
  return std::optional<TerminalProgress>(std::in_place, STDERR_FILENO);
}

TerminalProgress::TerminalProgress(int fd) : fd_(fd), start_(Clock::now()), nextDraw_(start_ + kInterval) {
  shownFd.store(fd);
  shownLength.store(0);
  // A signal that the caller ignores or handles is left alone.
  struct sigaction blank {};
  blank.sa_handler = BlankAndDie;
  blank.sa_flags = SA_RESTART;
  sigemptyset(&blank.sa_mask);
  for (int k = 0; k < 3; ++k) {
    previous_[k].sa_handler = SIG_ERR;
    struct sigaction current {};
    if (::sigaction(kSignals[k], nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ::sigaction(kSignals[k], &blank, &previous_[k]);
    }
  }
}

TerminalProgress::~TerminalProgress() { Erase(); }

void TerminalProgress::Drawn(int rows, int points) {
  if (erased_) return;
  const Clock::time_point now = Clock::now();
  if (now < nextDraw_) return;
  nextDraw_ = now + kInterval;
  // Row i makes points - 1 - i draws, so after `rows` rows this many of all the pairs.
  const std::int64_t n = points;
  const std::int64_t r = rows;
  const std::int64_t pairs = n * (n - 1) / 2;
  const std::int64_t done = r * (n - 1) - r * (r - 1) / 2;
  Draw("pairs drawn", pairs > 0 ? static_cast<int>(done * 100 / pairs) : 100, now);
}

void TerminalProgress::Written(int rows, int points) {
  if (erased_) return;
  const Clock::time_point now = Clock::now();
  if (now < nextDraw_) return;
  nextDraw_ = now + kInterval;
  Draw("rows written", points > 0 ? static_cast<int>(std::int64_t{rows} * 100 / points) : 100, now);
}

void TerminalProgress::Draw(const char* what, int percent, Clock::time_point now) {
  if (!InForeground(fd_)) return;
  const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
  char text[kLongestLine + 2];
  text[0] = '\r';
  const int wanted = std::snprintf(text + 1, sizeof text - 1, "randnet: %d%% of %s, %ld:%02ld", percent, what,
                                   seconds / 60, seconds % 60);
  // The last column stays free: some terminals wrap as soon as it is written.
  int length = std::min({wanted, Columns(fd_) - 1, kLongestLine});
  if (length < 0) length = 0;
  const int covered = std::max(length, drawnLength_);
  for (int i = length; i < covered; ++i) text[1 + i] = ' ';

  shownLength.store(covered);
  if (!WriteAll(fd_, text, static_cast<std::size_t>(covered) + 1)) {
    // The terminal is gone or refuses output; stay quiet from here on.
    erased_ = true;
    return;
  }
  drawnLength_ = length;
  shownLength.store(length);
}

void TerminalProgress::Erase() {
  if (!erased_) {
    erased_ = true;
    if (drawnLength_ > 0 && InForeground(fd_)) Blank(fd_, drawnLength_);
  }
  drawnLength_ = 0;
  shownLength.store(0);
  shownFd.store(-1);
  for (int k = 0; k < 3; ++k) {
    if (previous_[k].sa_handler != SIG_ERR) {
      ::sigaction(kSignals[k], &previous_[k], nullptr);
      previous_[k].sa_handler = SIG_ERR;
    }
  }
}
