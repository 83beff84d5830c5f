// The input file and the ways readers take it in: whole lines with their numbers, raw
// chunks, or all of it at once.
//
// Reading goes straight to the descriptor, one read() per chunk of 1 MiB: a reader that has
// what it needs stops, and never waits on a pipe for bytes it would not use.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tomatrix {

class Input {
 public:
  // Opens `path` for reading, "-" meaning standard input; nullopt with errno set if it cannot
  // be opened (a closed standard input gives EBADF).
  static std::optional<Input> Open(const std::string& path, bool standardInputOpen);

  Input(Input&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.fd_ = -1; }
  Input& operator=(Input&&) = delete;
  Input(const Input&) = delete;
  ~Input();

  int Descriptor() const { return fd_; }

  // One read() of up to `size` bytes, retried on EINTR: the count, 0 at the end of the
  // input, -1 with errno set on failure.
  ssize_t Read(char* data, std::size_t size);

 private:
  Input(int fd, bool owned) : fd_(fd), owned_(owned) {}

  int fd_;
  bool owned_;
};

inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// The input a line at a time. A line ends at a line feed or at the end of the input; the line
// feed and a carriage return before it are not part of it. Lines of any length are handed
// out whole.
class LineReader {
 public:
  explicit LineReader(Input& input) : input_(input), buffer_(kChunkBytes) {}

  // The next line, valid until the next call; false at the end of the input or when a read
  // failed (then Error() tells why).
  bool Next(std::string_view& line);

  // The number of the line that Next returned last (the first line is 1).
  std::uint64_t Number() const { return number_; }
  // errno of the failed read, 0 if none failed.
  int Error() const { return error_; }

 private:
  bool Refill();

  Input& input_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // one past the last byte read
  std::uint64_t number_ = 0;
  bool exhausted_ = false;
  int error_ = 0;
};

// Reads everything that is left of `input` into `text`; false with errno set if a read fails.
bool ReadAll(Input& input, std::string& text);

// True for the white space of every text format here: blank, tab, line feed, vertical tab,
// form feed and carriage return.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The fields of a line, separated by runs of white space (or of the bytes `isSeparator`
// picks), at most `most`: stops there and returns how many it found. Readers of line formats
// take their few fields with it.
std::size_t SplitFields(std::string_view line, std::string_view* fields, std::size_t most,
                        bool (*isSeparator)(char) = IsSpace);

// The largest number ParseCount takes, far above any count here, so nothing overflows.
inline constexpr std::uint64_t kLargestCount = 1000000000000000000u;

// A decimal number of at least one digit with nothing else, at most `limit` (which must not
// exceed kLargestCount): nullopt for any other text and for a larger number.
std::optional<std::uint64_t> ParseCount(std::string_view text, std::uint64_t limit = kLargestCount);

}  // namespace tomatrix
