// Runs a built program as a child process, the way a shell would, and
// collects what it leaves: exit status and both output streams. Options set
// up the awkward environments the end-to-end tests need.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct RunOptions {
  bool closeStandardError = false;        // start the child with descriptor 2 closed
  mode_t fileCreationMask = 022;
  std::optional<long> fileSizeLimit;      // RLIMIT_FSIZE in bytes; SIGXFSZ is ignored
  std::optional<long> addressSpaceLimit;  // RLIMIT_AS in bytes
};

struct RunResult {
  bool exited = false;  // false: ended by a signal
  int status = -1;
  std::string standardOutput;
  std::string standardError;
};

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});
