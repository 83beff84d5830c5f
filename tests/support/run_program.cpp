/*
 * Forks a child, arranges its streams, signals, limits and user, and execs the program, while the
 * parent gathers both streams through pipes and then reaps it. Setup in the child reports failure
 * only by its exit status, since after the fork no exception could reach the caller. The parent
 * reads until both pipes end before it waits, so a child with much output is not left blocked on a
 * full pipe.
 */
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

// Sets the soft and hard limits alike, so an unprivileged program cannot raise its limit again.
void SetLimit(int resource, long bytes) {
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(resource, &limit) != 0) _exit(127);
}

void SetStandardError(StandardError kind, int errorPipe) {
  int fd = -1;
  switch (kind) {
    case StandardError::captured:
      fd = errorPipe;
      break;
    case StandardError::closed:
      close(STDERR_FILENO);
      return;
    case StandardError::full:
      fd = open("/dev/full", O_WRONLY);
      break;
    case StandardError::brokenPipe: {
      int ends[2];
      if (pipe(ends) != 0) _exit(127);
      close(ends[0]);
      fd = ends[1];
      break;
    }
  }
  // The copy made by dup2 lacks close-on-exec, so descriptor 2 survives execv while the ends made
  // by pipe2 do not.
  if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(127);
}

[[noreturn]] void StartChild(const std::string& program, const std::vector<std::string>& arguments,
                             const RunOptions& options, int outputPipe, int errorPipe) {
  if (dup2(outputPipe, STDOUT_FILENO) < 0) _exit(127);
  SetStandardError(options.standardError, errorPipe);
  for (const int number : {SIGPIPE, SIGXFSZ}) signal(number, SIG_DFL);
  // Comes before execv, so a relative program path is looked up from the new directory.
  if (options.workingDirectory != nullptr && chdir(options.workingDirectory) != 0) _exit(127);
  umask(options.fileCreationMask);
  for (const auto& [name, value] : options.environment) {
    if (value.empty() ? unsetenv(name.c_str()) != 0 : setenv(name.c_str(), value.c_str(), 1) != 0) _exit(127);
  }
  if (options.fileSizeLimit) SetLimit(RLIMIT_FSIZE, *options.fileSizeLimit);
  if (options.addressSpaceLimit) SetLimit(RLIMIT_AS, *options.addressSpaceLimit);
  if (options.user) {
    const auto id = *options.user;
    // The user goes last: once setuid has given up root, the two group calls would be refused.
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(id)) != 0 || setuid(id) != 0) _exit(126);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options) {
  int output[2];
  int error[2];
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) StartChild(program, arguments, options, output[1], error[1]);
  // If the parent kept a write end open, read would not return 0 and the loop below could not
  // finish.
  close(output[1]);
  close(error[1]);

  RunResult result;
  pollfd streams[2] = {{output[0], POLLIN, 0}, {error[0], POLLIN, 0}};
  std::string* texts[2] = {&result.standardOutput, &result.standardError};
  int open = 2;
  while (open > 0) {
    if (poll(streams, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll");
    }
    for (int k = 0; k < 2; ++k) {
      // A hang-up without data sets POLLHUP and not POLLIN, so any event leads to a read, which
      // then returns 0.
      if (streams[k].fd < 0 || streams[k].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(streams[k].fd, chunk, sizeof chunk);
      if (got > 0) {
        texts[k]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(streams[k].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        streams[k].fd = -1;
        --open;
      }
    }
  }
  int waitStatus = 0;
  while (waitpid(child, &waitStatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid");
  }
  result.exited = WIFEXITED(waitStatus);
  result.status = result.exited ? WEXITSTATUS(waitStatus) : -1;
  result.signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
  return result;
}
