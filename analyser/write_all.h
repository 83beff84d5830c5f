// Writing a whole buffer to a file descriptor, for the report and the terminal line alike.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace cliques {

// Writes all of [data, data + size) to fd, retrying short and interrupted writes; false on
// any other error. Only calls write(), so signal handlers may use it too.
inline bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace cliques
