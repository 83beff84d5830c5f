// Writing a whole buffer to a file descriptor, for the matrix file and the terminal line.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Writes all of [data, data + size) to fd, retrying short and interrupted writes; false on
// any other error. Only calls write(), so signal handlers may use it too.
inline bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}
