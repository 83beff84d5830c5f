#include "matrix_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstring>
#include <ios>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cliques {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{1024} << 10;

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }

// Decodes one row in the conventional layout: N digits 0 or 1 with single blanks between
// them, starting at `text` (at least 2N - 1 bytes). Sets the bits of `row` (zeroed by the
// caller) and returns true, or returns false if the bytes do not have that exact shape.
#if defined(__x86_64__) && defined(__GNUC__)
// Thirty-two bytes, sixteen elements at a time, on processors that have AVX2. Stops where
// fewer than seventeen elements remain; the caller finishes the row.
__attribute__((target("avx2"))) int DecodePlainRowWide(const char* text, int count, Word* row) {
  const __m256i shape = _mm256_set1_epi16(0x2031);
  const __m256i lowBit = _mm256_set1_epi16(0x0001);
  const __m256i one = _mm256_set1_epi16(0x0031);
  int k = 0;
  for (; k + 16 < count; k += 16) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * k));
    if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(bytes, lowBit), shape))) != 0xFFFFFFFFu) {
      return -1;
    }
    // The even mask bits are the elements; squeeze them together.
    std::uint64_t bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, one))) & 0x55555555u;
    bits = (bits | (bits >> 1)) & 0x33333333u;
    bits = (bits | (bits >> 2)) & 0x0F0F0F0Fu;
    bits = (bits | (bits >> 4)) & 0x00FF00FFu;
    bits = (bits | (bits >> 8)) & 0x0000FFFFu;
    row[k / kWordBits] |= Word{bits} << (k % kWordBits);
  }
  return k;
}

bool HasWideVectors() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

bool DecodePlainRow(const char* text, int count, Word* row) {
  int k = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasWideVectors()) {
    k = DecodePlainRowWide(text, count, row);
    if (k < 0) return false;
  }
#endif
#if defined(__SSE2__)
  {
    // Sixteen bytes hold eight elements and their blanks; the eighth blank must be followed
    // by a ninth element. A digit byte OR 1 is '1' exactly for '0' and '1'.
    const __m128i shape = _mm_set1_epi16(0x2031);     // '1' then ' ', little endian
    const __m128i lowBit = _mm_set1_epi16(0x0001);
    const __m128i one = _mm_set1_epi16(0x0031);
    for (; k + 8 < count; k += 8) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 2 * k));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, lowBit), shape)) != 0xFFFF) return false;
      // One mask bit per byte equal to '1': the even bits are the elements.
      auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, one))) & 0x5555u;
      bits = (bits | (bits >> 1)) & 0x3333u;
      bits = (bits | (bits >> 2)) & 0x0F0Fu;
      bits = (bits | (bits >> 4)) & 0x00FFu;
      row[k / kWordBits] |= Word{bits} << (k % kWordBits);
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes hold four elements and the blank after each; the fourth blank must be
    // followed by a fifth element, so stop while at least one more element remains.
    constexpr std::uint64_t kBlanks = 0x2000200020002000u;
    constexpr std::uint64_t kBlankMask = 0xFF00FF00FF00FF00u;
    constexpr std::uint64_t kDigitMask = 0x00FF00FF00FF00FFu;
    constexpr std::uint64_t kOnes = 0x0031003100310031u;
    constexpr std::uint64_t kLowBits = 0x0001000100010001u;
    constexpr std::uint64_t kGather = 0x0000200040008001u;  // moves bits 0, 16, 32, 48 to 45..48
    for (; k + 4 < count; k += 4) {
      std::uint64_t bytes;
      std::memcpy(&bytes, text + 2 * k, sizeof bytes);
      if ((bytes & kBlankMask) != kBlanks || ((bytes | kLowBits) & kDigitMask) != kOnes) return false;
      const Word bits = (((bytes & kLowBits) * kGather) >> 45) & 0xFu;
      row[k / kWordBits] |= bits << (k % kWordBits);
    }
  }
  for (; k < count; ++k) {
    const char digit = text[2 * k];
    if (digit != '0' && digit != '1') return false;
    if (k + 1 < count && text[2 * k + 1] != ' ') return false;
    if (digit == '1') SetBit(row, static_cast<std::size_t>(k));
  }
  return true;
}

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
  std::vector<char> buffer_;
  char* cursor_;
  char* end_;
  bool exhausted_ = false;
  bool readFailed_ = false;
};

// Transposes a 64 × 64 bit tile in place: bit c of word r trades places with bit r of word c.
void TransposeTile(Word tile[kWordBits]) {
  Word mask = 0x00000000FFFFFFFFu;
  for (int j = 32; j != 0; j >>= 1, mask ^= mask << j) {
    for (int k = 0; k < kWordBits; k = ((k | j) + 1) & ~j) {
      const Word t = ((tile[k] >> j) ^ tile[k | j]) & mask;
      tile[k] ^= t << j;
      tile[k | j] ^= t;
    }
  }
}

// Loads a tile and returns the OR of its words.
Word LoadTile(const Graph& graph, std::size_t tileRow, std::size_t tileColumn, Word tile[kWordBits]) {
  const std::size_t first = tileRow * kWordBits;
  Word any = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kWordBits); ++i) {
    const std::size_t row = first + i;
    tile[i] = row < static_cast<std::size_t>(graph.pointCount) ? graph.Row(static_cast<int>(row))[tileColumn] : 0;
    any |= tile[i];
  }
  return any;
}

// True if the matrix equals its transpose and has no connection on its diagonal; compares
// whole 64 × 64 tiles so the column-wise half of the check stays cache-friendly.
bool IsSymmetricWithZeroDiagonal(const Graph& graph) {
  for (int point = 0; point < graph.pointCount; ++point) {
    if (TestBit(graph.Row(point), static_cast<std::size_t>(point))) return false;
  }
  const std::size_t tiles = graph.rowWords;
  Word upper[kWordBits];
  Word lower[kWordBits];
  for (std::size_t r = 0; r < tiles; ++r) {
    for (std::size_t c = r; c < tiles; ++c) {
      // Two empty tiles are each other's transpose; sparse matrices are mostly such tiles.
      if ((LoadTile(graph, r, c, upper) | LoadTile(graph, c, r, lower)) == 0) continue;
      TransposeTile(lower);
      if (!std::equal(upper, upper + kWordBits, lower)) return false;
    }
  }
  return true;
}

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

std::int16_t ReadMatrix(Graph& graph, std::istream& input) {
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
  if (tokens.ReadFailed() || !IsSymmetricWithZeroDiagonal(graph)) return 0;

  graph.degrees.resize(static_cast<std::size_t>(count));
  for (int point = 0; point < count; ++point) {
    const Word* row = graph.Row(point);
    int degree = 0;
    for (std::size_t w = 0; w < graph.rowWords; ++w) degree += std::popcount(row[w]);
    graph.degrees[static_cast<std::size_t>(point)] = static_cast<std::int16_t>(degree);
  }
  ReferenceMatrix = MatrixView{graph.connections.data(), graph.rowWords, count};
  return count;
}

}  // namespace cliques
