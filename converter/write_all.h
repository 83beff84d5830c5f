// Writing a whole buffer to a file descriptor, for the matrix, the names and the messages.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tomatrix {

// Writes all of [data, data + size) to fd, retrying short and interrupted writes. Returns 0,
// or the errno of the write that failed. Only calls write(), so a signal handler may use it.
inline int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace tomatrix
