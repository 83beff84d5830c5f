/*
 * Turns a descriptor into raw bytes, whole lines, fields and checked numbers. LineReader's Next
 * hands out views into its own buffer and calls Refill only when no complete line is left there,
 * while ReadAll bypasses that buffer and appends straight to a string. SplitFields and ParseCount
 * then work on such views without copying text. A failed read leaves its errno in LineReader's
 * Error, or in errno itself after ReadAll.
 */
#include "input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tomatrix {

std::optional<Input> Input::Open(const std::string& path, bool standardInputOpen) {
  if (path == "-") {
    if (!standardInputOpen) {
      errno = EBADF;
      return std::nullopt;
    }
    return Input(STDIN_FILENO, false);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return Input(fd, true);
}

Input::~Input() {
  // A moved-from Input holds -1, so the descriptor is closed once, by its last holder; standard
  // input is not owned and stays open.
  if (owned_ && fd_ >= 0) ::close(fd_);
}

ssize_t Input::Read(char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, data, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool LineReader::Next(std::string_view& line) {
  for (;;) {
    const char* const start = buffer_.data() + begin_;
    const auto* feed = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    // Once the input is exhausted, leftover bytes without a line feed still count as a line.
    if (feed != nullptr || (exhausted_ && begin_ < end_)) {
      const char* const stop = feed != nullptr ? feed : buffer_.data() + end_;
      std::size_t length = static_cast<std::size_t>(stop - start);
      if (length > 0 && start[length - 1] == '\r') --length;
      line = std::string_view(start, length);
      begin_ = static_cast<std::size_t>(stop - buffer_.data()) + (feed != nullptr ? 1 : 0);
      ++number_;
      return true;
    }
    if (exhausted_ || !Refill()) return false;
  }
}

bool LineReader::Refill() {
  // Keep the unfinished line at the front; grow only for a line longer than the buffer.
  const std::size_t kept = end_ - begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
  begin_ = 0;
  end_ = kept;
  // Doubles when less than 512 KiB is free: 600 KiB kept of 1 MiB leaves 424 KiB, so the buffer
  // becomes 2 MiB. A full buffer would ask for 0 bytes, and the result 0 would pass for the end of
  // the input.
  if (buffer_.size() - end_ < kChunkBytes / 2) buffer_.resize(buffer_.size() * 2);
  const ssize_t got = input_.Read(buffer_.data() + end_, buffer_.size() - end_);
  if (got < 0) {
    error_ = errno;
    exhausted_ = true;
    return false;
  }
  if (got == 0) {
    exhausted_ = true;
    // True with bytes left over, so that Next loops once more and hands out the unterminated last
    // line.
    return begin_ < end_;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

bool ReadAll(Input& input, std::string& text) {
  text.clear();
  for (;;) {
    const std::size_t have = text.size();
    text.resize(have + kChunkBytes);
    const ssize_t got = input.Read(text.data() + have, kChunkBytes);
    if (got <= 0) {
      // Cuts off the part of the chunk that was never filled; after a failure the earlier chunks
      // stay in the text.
      text.resize(have);
      return got == 0;
    }
    text.resize(have + static_cast<std::size_t>(got));
  }
}

std::size_t SplitFields(std::string_view line, std::string_view* fields, std::size_t most,
                        bool (*isSeparator)(char)) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < most) {
    while (at < line.size() && isSeparator(line[at])) ++at;
    if (at == line.size()) break;
    const std::size_t start = at;
    while (at < line.size() && !isSeparator(line[at])) ++at;
    fields[count++] = line.substr(start, at - start);
  }
  return count;
}

std::optional<std::uint64_t> ParseCount(std::string_view text, std::uint64_t limit) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value is at most 10^18 before the next multiplication and the
    // result stays below 2^64.
    if (value > limit) return std::nullopt;
  }
  return value;
}

}  // namespace tomatrix
