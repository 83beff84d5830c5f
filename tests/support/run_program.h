// Runs a built program as a child process, the way a shell would, and
// collects what it leaves: exit status and both output streams. Options set
// up the awkward environments the end-to-end and fault tests need.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class StandardError {
  captured,    // a pipe read into RunResult::standardError
  closed,      // descriptor 2 closed, as `2>&-`
  full,        // /dev/full: every write fails with "no space"
  brokenPipe,  // a pipe whose reading end is already closed
};

struct RunOptions {
  StandardError standardError = StandardError::captured;
  const char* workingDirectory = nullptr;  // null: the caller's
  mode_t fileCreationMask = 022;
  std::optional<long> fileSizeLimit;      // RLIMIT_FSIZE in bytes, as `ulimit -f` sets it
  std::optional<long> addressSpaceLimit;  // RLIMIT_AS in bytes, as `ulimit -v` sets it
  std::optional<uid_t> user;              // run as this user and the group of the same number (needs root)
  std::vector<std::pair<std::string, std::string>> environment;  // set (an empty value: unset) in the child
};

struct RunResult {
  bool exited = false;  // false: ended by a signal
  int status = -1;
  int signal = 0;       // the signal that ended it, if any
  std::string standardOutput;
  std::string standardError;
};

// Signals keep their default actions in the child, as a shell leaves them,
// whatever this process has set. Status 127 means the child could not be
// started, 126 that the user could not be switched.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});
