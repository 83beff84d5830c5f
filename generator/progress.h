// How far randnet has come, and the line that shows it on a terminal: the share of pairs
// drawn, then the share of rows written, and the time since the start.
//
// The line is redrawn in place after a carriage return and padded with blanks over the
// previous one, with no terminal escape codes, so any terminal shows it right. It is cut to
// the terminal's width, because a line that wrapped could no longer be taken back. It is drawn
// only while the process is in the terminal's foreground: a run sent to the background must
// neither scribble over the shell nor be stopped for writing to the terminal. Blanking it at
// the end leaves the screen as it was, also when the run is ended by SIGINT, SIGTERM or
// SIGPIPE, whose default action is then taken as before.
#pragma once

#include <chrono>
#include <csignal>
#include <optional>

// Told after each row; must be cheap, since it is called 32767 times in each phase.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Rows 0 to rows - 1 have had their draws made (row i draws the pairs (i, i+1) to (i, N-1)).
  virtual void Drawn(int rows, int points) = 0;
  // Rows 0 to rows - 1 are on their way to the file.
  virtual void Written(int rows, int points) = 0;
};

class TerminalProgress final : public ProgressSink {
 public:
  // A progress line on standard error if that is a terminal and std::cerr is good; nullptr
  // otherwise, so that nothing at all is written there. Takes nothing from the heap.
  static std::optional<TerminalProgress> OnStandardError();

  // Draws on the terminal `fd`; the clock starts now. Only one may exist at a time, since
  // the signal handlers that blank the line share its state.
  explicit TerminalProgress(int fd);
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;
  ~TerminalProgress() override;

  // Both redraw at most four times a second, the first time a quarter of a second after the
  // start, so short runs show nothing; between redraws they only read the clock.
  void Drawn(int rows, int points) override;
  void Written(int rows, int points) override;

  // Blanks the line if one is shown and draws nothing afterwards. Call it before any message.
  void Erase();

 private:
  using Clock = std::chrono::steady_clock;

  void Draw(const char* what, int percent, Clock::time_point now);

  int fd_;
  bool erased_ = false;
  Clock::time_point start_;
  Clock::time_point nextDraw_;
  int drawnLength_ = 0;
  struct sigaction previous_[3];
};
