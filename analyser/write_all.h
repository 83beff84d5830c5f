// Writing a whole buffer to a file descriptor, for the report and the terminal line alike.
#pragma once

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

// The same for `count` pieces written one after another, in as few calls as it can; the
// pieces are used up as they are written.
inline bool WriteAllGathered(int fd, iovec* pieces, std::size_t count) {
  for (;;) {
    while (count > 0 && pieces->iov_len == 0) {
      ++pieces;
      --count;
    }
    if (count == 0) return true;
    const ssize_t done = ::writev(fd, pieces, static_cast<int>(std::min<std::size_t>(count, IOV_MAX)));
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<std::size_t>(done);
    for (; count > 0 && left >= pieces->iov_len; ++pieces, --count) left -= pieces->iov_len;
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
}

}  // namespace cliques
