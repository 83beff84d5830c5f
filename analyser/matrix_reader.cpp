#include "matrix_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ios>
#include <new>

#include "mapped_file.h"
#include "matrix_check.h"
#include "matrix_text.h"
#include "text_buffer.h"

namespace cliques {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{1024} << 10;

class Tokenizer {
 public:
  explicit Tokenizer(std::streambuf* source) : source_(source), buffer_(kChunkBytes) {
    cursor_ = end_ = buffer_.data();
  }

  // Reads one token: optional white space, an optional sign, optional white space, digits.
  // The digits wrap modulo 2^64 and a minus sign negates modulo 2^64.
  bool Next(std::uint64_t& value) {
    if (!SkipSpace()) return false;
    bool negative = false;
    if (*cursor_ == '+' || *cursor_ == '-') {
      negative = *cursor_ == '-';
      ++cursor_;
      if (!SkipSpace()) return false;
    }
    if (!IsDigit(static_cast<unsigned char>(*cursor_))) return false;
    std::uint64_t digits = 0;
    do {
      while (cursor_ < end_ && IsDigit(static_cast<unsigned char>(*cursor_))) {
        digits = digits * 10 + static_cast<std::uint64_t>(*cursor_ - '0');
        ++cursor_;
      }
    } while (cursor_ == end_ && Refill());
    value = negative ? 0 - digits : digits;
    return true;
  }

  // Reads the `count` elements of one row into `row` (all zero on entry).
  bool ReadRow(Word* row, std::size_t rowWords, int count) {
    if (!SkipSpace()) return false;
    const std::size_t span = 2 * static_cast<std::size_t>(count) - 1;
    Ensure(span + 1);
    const std::size_t available = static_cast<std::size_t>(end_ - cursor_);
    // The last digit must end its token: the byte after it is no digit, or the input ends.
    const bool ends = available == span || (available > span && !IsDigit(static_cast<unsigned char>(cursor_[span])));
    if (available >= span && ends && DecodePlainRow(cursor_, count, row)) {
      cursor_ += span;
      return true;
    }
    std::fill(row, row + rowWords, Word{0});
    for (int k = 0; k < count; ++k) {
      std::uint64_t value;
      if (!Next(value)) return false;
      if (value != 0) SetBit(row, static_cast<std::size_t>(k));
    }
    return true;
  }

  // True once a read of the source failed (as opposed to ending).
  bool ReadFailed() const { return readFailed_; }

 private:
  // Keeps the unread bytes, reads more behind them; false if nothing new arrived.
  bool Refill() {
    if (exhausted_) return false;
    const std::size_t kept = static_cast<std::size_t>(end_ - cursor_);
    std::memmove(buffer_.data(), cursor_, kept);
    cursor_ = buffer_.data();
    end_ = cursor_ + kept;
    std::streamsize got = 0;
    try {
      got = source_ ? source_->sgetn(buffer_.data() + kept, static_cast<std::streamsize>(buffer_.size() - kept)) : 0;
    } catch (const std::ios_base::failure&) {
      // The file buffer throws on a failed read (a directory, a device error); that is no
      // end of the data but a failure, so the matrix is refused even if it looked complete.
      readFailed_ = true;
    }
    if (got <= 0) {
      exhausted_ = true;
      return false;
    }
    end_ += got;
    return true;
  }

  void Ensure(std::size_t bytes) {
    while (static_cast<std::size_t>(end_ - cursor_) < bytes && Refill()) {
    }
  }

  bool SkipSpace() {
    for (;;) {
      while (cursor_ < end_ && IsSpace(static_cast<unsigned char>(*cursor_))) ++cursor_;
      if (cursor_ < end_) return true;
      if (!Refill()) return false;
    }
  }

  std::streambuf* source_;
  TextBuffer buffer_;
  char* cursor_;
  char* end_;
  bool exhausted_ = false;
  bool readFailed_ = false;
};

}  // namespace

bool InputFile::Open(const char* path) {
  Close();
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::streamsize InputFile::xsgetn(char* data, std::streamsize count) {
  if (fd_ < 0 || count <= 0) return 0;
  for (;;) {
    const ssize_t got = ::read(fd_, data, static_cast<std::size_t>(count));
    if (got >= 0) return got;
    if (errno != EINTR) throw std::ios_base::failure("read failed");
  }
}

InputFile::int_type InputFile::underflow() {
  if (xsgetn(&last_, 1) != 1) return traits_type::eof();
  setg(&last_, &last_, &last_ + 1);
  return traits_type::to_int_type(last_);
}

std::int16_t ReadMatrix(Graph& graph, std::istream& input, int workers) {
  Tokenizer tokens(input.rdbuf());
  std::uint64_t first;
  std::uint64_t second;
  if (!tokens.Next(first) || !tokens.Next(second)) return 0;
  const auto count = static_cast<std::int16_t>(static_cast<std::uint16_t>(first));
  const auto check = static_cast<std::int32_t>(static_cast<std::uint32_t>(second));
  // A negative count is no graph at all, so it is refused like 0 rather than reported.
  if (static_cast<std::int32_t>(count) != check || count <= 0) return 0;

  graph.pointCount = count;
  graph.rowWords = WordsFor(static_cast<std::size_t>(count));
  const std::size_t total = graph.rowWords * static_cast<std::size_t>(count);
  for (int row = 0; row < count; ++row) {
    const std::size_t needed = graph.rowWords * static_cast<std::size_t>(row + 1);
    if (needed > graph.connections.capacity()) {
      // Grow with what was read, so a header alone cannot claim the whole matrix.
      graph.connections.reserve(std::min(total, std::max(needed, 2 * graph.connections.capacity())));
    }
    graph.connections.resize(needed);
    if (!tokens.ReadRow(graph.connections.data() + needed - graph.rowWords, graph.rowWords, count)) return 0;
  }
  if (tokens.ReadFailed() || !FinishMatrix(graph, workers)) return 0;
  return count;
}

std::int16_t ReadMatrixFile(Graph& graph, InputFile& file, const ReadTuning& tuning) {
  struct stat status {};
  if (::fstat(file.Descriptor(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      static_cast<std::uintmax_t>(status.st_size) >= tuning.smallestMapped &&
      static_cast<std::uintmax_t>(status.st_size) <= SIZE_MAX) {
    MappedFile mapped;
    if (mapped.Map(file.Descriptor(), static_cast<std::size_t>(status.st_size))) {
      try {
        const std::int16_t points = ReadMatrixBytes(graph, mapped.Bytes(), tuning, [&](std::size_t offset, std::size_t length) {
          mapped.Release(offset, length);
        });
        if (!mapped.Faulted()) return points;
        // A page could not be read: what was read from the mapping is void.
      } catch (const std::bad_alloc&) {
        // The mapping holds the whole file's room in the address space: under a limit on it,
        // the file read in blocks may still leave room for the matrix.
      }
      graph = Graph{};
      ReferenceMatrix = MatrixView{};
    }
  }
  std::istream input(&file);
  return ReadMatrix(graph, input, tuning.workers);
}

}  // namespace cliques
