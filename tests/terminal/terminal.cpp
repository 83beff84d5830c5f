/*
 * Starts a program on a pseudo-terminal of a chosen width, records what it writes, and replays
 * those bytes on a small screen model. One loop in the parent drains the terminal on each pass,
 * takes a measured portion from the output pipe, and triggers the requested ending when the
 * progress prefix first appears. The loop ends when the terminal closes; only then is the child
 * reaped and the rest of the pipe and the redirected files read. Screen and ProgressLines work on
 * recorded bytes alone, so they need no running program.
 */
#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace terminal {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "progress-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name only after the call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

namespace {

constexpr auto kDeadline = std::chrono::seconds(90);
constexpr auto kTick = std::chrono::milliseconds(10);

void Redirect(int stream, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // _exit skips the exit handlers and stdio buffers that the fork copied from the parent.
  if (fd < 0 || ::dup2(fd, stream) < 0) _exit(127);
  ::close(fd);
}

[[noreturn]] void StartChild(const std::string& program, const std::vector<std::string>& arguments,
                             const PtyOptions& options, const std::string& outputPath, const std::string& errorPath) {
  // forkpty has already put all three standard streams on the terminal, so only the exceptions are
  // moved here.
  if (!options.standardOutputOnTerminal) Redirect(STDOUT_FILENO, outputPath);
  if (!options.standardErrorOnTerminal) Redirect(STDERR_FILENO, errorPath);
  // Inherited through exec, so a write into the closed pipe fails instead of killing the run.
  if (options.ending == Ending::brokenOutput) ::signal(SIGPIPE, SIG_IGN);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  _exit(127);
}

// Reads what is there without waiting; false once the other side is closed for good.
bool ReadAvailable(int fd, std::string& into, std::size_t most) {
  char chunk[65536];
  while (most > 0) {
    // Relies on a non-blocking descriptor: a blocking one would hold the caller here instead of
    // giving EAGAIN.
    const ssize_t got = ::read(fd, chunk, std::min(most, sizeof chunk));
    if (got > 0) {
      into.append(chunk, static_cast<std::size_t>(got));
      most -= static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    return false;  // end of file, or EIO from a terminal whose last user is gone
  }
  return true;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

PtyRun RunOnTerminal(const std::string& program, std::vector<std::string> arguments, const ScratchDir& dir,
                     const PtyOptions& options) {
  PtyRun run;
  run.outputPath = (dir.Path() / "output").string();
  const std::string standardOutputPath = (dir.Path() / "stdout.txt").string();
  const std::string errorPath = (dir.Path() / "stderr.txt").string();
  // Fails if the pipe already exists, so each run needs a fresh ScratchDir.
  if (::mkfifo(run.outputPath.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  for (std::string& argument : arguments) {
    if (argument == "@output") argument = run.outputPath;
  }
  // Open before the program starts, so its open for writing does not wait for a reader.
  int output = ::open(run.outputPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (output < 0) throw std::runtime_error("open fifo");

  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(options.columns);
  int master = -1;
  const Clock::time_point start = Clock::now();
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty");
  if (child == 0) StartChild(program, arguments, options, standardOutputPath, errorPath);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  // With the default 6.5e6 bytes per second and a tick of 10 ms, this is about 65000 bytes.
  const auto bytesPerTick = static_cast<std::size_t>(options.bytesPerSecond * std::chrono::duration<double>(kTick).count());
  // A run left to finish has nothing to trigger, so it counts as acted from the start.
  bool acted = options.ending == Ending::complete;
  bool terminalOpen = true;
  Clock::time_point nextRead = start;
  while (terminalOpen) {
    if (Clock::now() - start > kDeadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      throw std::runtime_error("the run did not end in time");
    }
    pollfd wait{master, POLLIN, 0};
    ::poll(&wait, 1, static_cast<int>(kTick.count()));
    terminalOpen = ReadAvailable(master, run.terminal, SIZE_MAX);
    if (output >= 0 && Clock::now() >= nextRead) {
      // The result is ignored: until the program opens the pipe, a read finds no writer and
      // returns 0, just as at the end.
      ReadAvailable(output, run.output, bytesPerTick);
      // Advances from the planned time, not from now, so a late pass is made up by the next ones
      // and the average pace holds.
      nextRead += kTick;
    }
    // Searches the whole record, so a prefix split between two reads is still found.
    if (!acted && run.terminal.find("\r" + options.progressPrefix) != std::string::npos) {
      acted = true;
      if (options.ending == Ending::interrupted) {
        ::kill(child, SIGINT);
      } else {
        ::close(output);
        // Keeps the paced reads and the final drain away from the closed descriptor.
        output = -1;
      }
    }
  }
  int waitStatus = 0;
  while (::waitpid(child, &waitStatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid");
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(master);
  // The pipe can still hold bytes written just before the child ended.
  if (output >= 0) {
    ReadAvailable(output, run.output, SIZE_MAX);
    ::close(output);
  }
  run.exited = WIFEXITED(waitStatus);
  run.status = run.exited ? WEXITSTATUS(waitStatus) : WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : -1;
  if (!options.standardOutputOnTerminal) run.standardOutput = ReadFile(standardOutputPath);
  if (!options.standardErrorOnTerminal) run.standardError = ReadFile(errorPath);
  return run;
}

bool Screen::Feed(std::string_view bytes) {
  for (const char byte : bytes) {
    if (byte == '\r') {
      column_ = 0;
    } else if (byte == '\n') {
      // The column stays as it is; only a '\r' in the bytes brings it back to 0.
      ++row_;
    } else if (byte >= ' ' && byte <= '~') {
      // The wrap waits for the next character: on 20 columns, 20 characters leave column_ at 20 on
      // row 0, and the 21st lands on row 1, column 0. A '\r' in between returns to the start of
      // row 0 instead.
      if (column_ == columns_) {  // the last column was written: this character wraps
        ++row_;
        column_ = 0;
      }
      if (row_ >= static_cast<int>(rows_.size())) rows_.resize(static_cast<std::size_t>(row_) + 1);
      std::string& line = rows_[static_cast<std::size_t>(row_)];
      if (static_cast<int>(line.size()) <= column_) line.resize(static_cast<std::size_t>(column_) + 1, ' ');
      line[static_cast<std::size_t>(column_)] = byte;
      ++column_;
    } else {
      return false;
    }
    lowestRow_ = std::max(lowestRow_, row_);
  }
  return true;
}

std::string Screen::Text() const {
  std::string text;
  for (int row = 0; row <= row_; ++row) {
    // A line feed moves the cursor without growing rows_, so a row past its end counts as blank.
    std::string line = row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)] : "";
    // For a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    if (row > 0) text += '\n';
    text += line;
  }
  return text;
}

std::vector<std::string> ProgressLines(std::string_view bytes, std::string_view prefix) {
  std::vector<std::string> lines;
  for (std::size_t at = bytes.find('\r'); at != std::string_view::npos; at = bytes.find('\r', at + 1)) {
    const std::string_view rest = bytes.substr(at + 1);
    // With the prefix "ab: ", the bytes "\rab: 1  \r       \rab: 2" give "ab: 1" and "ab: 2"; the
    // blank piece between them is dropped here.
    if (rest.substr(0, prefix.size()) != prefix) continue;
    std::string line(rest.substr(0, rest.find('\r')));
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace terminal
