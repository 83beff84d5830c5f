#include "matrix_file_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace tomatrix {
namespace {

// Decodes a row in the conventional layout, `count` digits 0 or 1 with single blanks between
// them (2 * count - 1 bytes at `text`), into `bits` (zeroed by the caller, bit k for column
// k). False if the bytes have any other shape; then `bits` may hold part of the row.
bool DecodePlainRow(const char* text, int count, Word* bits) {
  int k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes are four elements, each with the blank after it; the fourth blank must be
    // followed by a fifth element, so this stops while at least one more remains.
    constexpr std::uint64_t kBlankMask = 0xFF00FF00FF00FF00u;
    constexpr std::uint64_t kBlanks = 0x2000200020002000u;
    constexpr std::uint64_t kDigitMask = 0x00FF00FF00FF00FFu;
    constexpr std::uint64_t kLowBits = 0x0001000100010001u;
    constexpr std::uint64_t kOnes = 0x0031003100310031u;  // '0' | 1 and '1' | 1 are both '1'
    // Moves bits 0, 16, 32 and 48 to bits 45, 46, 47 and 48, with no two products meeting.
    constexpr std::uint64_t kGather = (std::uint64_t{1} << 45) | (std::uint64_t{1} << 30) | (std::uint64_t{1} << 15) | 1u;
    for (; k + 4 < count; k += 4) {
      std::uint64_t bytes;
      std::memcpy(&bytes, text + 2 * k, sizeof bytes);
      if ((bytes & kBlankMask) != kBlanks || ((bytes | kLowBits) & kDigitMask) != kOnes) return false;
      const Word four = (((bytes & kLowBits) * kGather) >> 45) & 0xFu;
      bits[k / kWordBits] |= four << (k % kWordBits);
    }
  }
  for (; k < count; ++k) {
    const char digit = text[2 * k];
    if ((digit != '0' && digit != '1') || (k + 1 < count && text[2 * k + 1] != ' ')) return false;
    if (digit == '1') bits[k / kWordBits] |= Word{1} << (k % kWordBits);
  }
  return true;
}

// The token grammar of matrix files over the input, with the number of the line each token
// starts on.
class TokenReader {
 public:
  enum class Outcome { number, end, notNumber, readFailed };

  explicit TokenReader(Input& input) : input_(input), buffer_(kChunkBytes) {}

  Outcome Next(std::uint64_t& value) {
    if (!SkipSpace()) return error_ != 0 ? Outcome::readFailed : Outcome::end;
    const std::uint64_t start = line_ = positionLine_;
    bool negative = false;
    if (buffer_[begin_] == '+' || buffer_[begin_] == '-') {
      negative = buffer_[begin_] == '-';
      ++begin_;
      if (!SkipSpace()) return error_ != 0 ? Outcome::readFailed : Outcome::end;
    }
    if (!IsDigit(buffer_[begin_])) {
      line_ = positionLine_;
      return Outcome::notNumber;
    }
    line_ = start;
    std::uint64_t digits = 0;
    for (;;) {
      while (begin_ < end_ && IsDigit(buffer_[begin_])) {
        digits = digits * 10 + static_cast<std::uint64_t>(buffer_[begin_] - '0');
        ++begin_;
      }
      if (begin_ < end_ || !Refill()) break;
    }
    if (error_ != 0) return Outcome::readFailed;
    value = negative ? 0 - digits : digits;
    return Outcome::number;
  }

  // Reads the next `count` elements into `bits` (zeroed by the caller) if they stand in the
  // conventional layout on one line, ending where a token would; false, having consumed
  // nothing but white space, if they do not. Needs no more input than Next would.
  bool PlainRow(int count, Word* bits) {
    if (!SkipSpace()) return false;
    const std::size_t span = 2 * static_cast<std::size_t>(count) - 1;
    Ensure(span + 1);
    const std::size_t available = end_ - begin_;
    if (available < span || (available > span && IsDigit(buffer_[begin_ + span]))) return false;
    if (!DecodePlainRow(buffer_.data() + begin_, count, bits)) return false;
    line_ = positionLine_;
    begin_ += span;
    return true;
  }

  // The line the last token started on; after notNumber, the line of the offending byte.
  std::uint64_t Line() const { return line_; }
  // After notNumber: the byte where a digit was wanted.
  char Found() const { return buffer_[begin_]; }
  int Error() const { return error_; }

 private:
  // Skips white space, counting line feeds; false at the end of the input or a failed read.
  bool SkipSpace() {
    for (;;) {
      while (begin_ < end_ && IsSpace(buffer_[begin_])) {
        if (buffer_[begin_] == '\n') ++positionLine_;
        ++begin_;
      }
      if (begin_ < end_) return true;
      if (!Refill()) return false;
    }
  }

  // Keeps the unread bytes at the front and reads behind them; false if nothing new came.
  bool Refill() {
    const std::size_t kept = end_ - begin_;
    std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
    begin_ = 0;
    end_ = kept;
    if (exhausted_) return false;
    const ssize_t got = input_.Read(buffer_.data() + end_, buffer_.size() - end_);
    if (got <= 0) {
      if (got < 0) error_ = errno;
      exhausted_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
  }

  void Ensure(std::size_t bytes) {
    while (end_ - begin_ < bytes && Refill()) {
    }
  }

  Input& input_;
  std::vector<char> buffer_;  // 1 MiB, far more than the 64 KiB of the longest plain row
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t positionLine_ = 1;  // of the next byte
  std::uint64_t line_ = 1;
  bool exhausted_ = false;
  int error_ = 0;
};

// Transposes a 64 × 64 tile in place: bit c of word r trades places with bit r of word c.
void TransposeTile(Word tile[kWordBits]) {
  Word mask = 0x00000000FFFFFFFFu;
  for (int width = 32; width != 0; width >>= 1, mask ^= mask << width) {
    for (int k = 0; k < kWordBits; k = ((k | width) + 1) & ~width) {
      const Word swap = ((tile[k] >> width) ^ tile[k | width]) & mask;
      tile[k] ^= swap << width;
      tile[k | width] ^= swap;
    }
  }
}

// Once the rows of a block of 64 are read, copies their connections to later points into
// those points' rows, a tile at a time, so each later row can be checked against what it
// must hold word by word.
void MirrorBlock(Adjacency& matrix, std::size_t block) {
  const std::size_t points = static_cast<std::size_t>(matrix.Points());
  const std::size_t first = block * kWordBits;
  const std::size_t rows = std::min<std::size_t>(kWordBits, points - first);
  for (std::size_t column = block + 1; column < matrix.WordsPerRow(); ++column) {
    Word tile[kWordBits] = {};
    Word any = 0;
    for (std::size_t r = 0; r < rows; ++r) any |= tile[r] = matrix.Row(static_cast<int>(first + r))[column];
    if (any == 0) continue;
    TransposeTile(tile);
    const std::size_t target = column * kWordBits;
    const std::size_t targets = std::min<std::size_t>(kWordBits, points - target);
    for (std::size_t r = 0; r < targets; ++r) matrix.Row(static_cast<int>(target + r))[block] |= tile[r];
  }
}

std::string Found(char c) { return "found " + Quoted(std::string_view(&c, 1)); }

// The problem of a token that did not read as a number, `what` naming its place.
Problem Unreadable(const TokenReader& tokens, TokenReader::Outcome outcome, const std::string& what,
                   const std::string& missing) {
  switch (outcome) {
    case TokenReader::Outcome::readFailed:
      return ReadFailed(tokens.Error());
    case TokenReader::Outcome::end:
      return {0, missing};
    default:
      return {tokens.Line(), what + " is not a number (" + Found(tokens.Found()) + ")"};
  }
}

std::string Place(int row, int column) {
  return "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1);
}

Problem Diagonal(std::uint64_t line, int point) {
  return {line, Place(point, point) + " is not 0: no point is connected to itself"};
}

Problem Asymmetric(std::uint64_t line, int row, int column, bool connected) {
  return {line, Place(row, column) + (connected ? " is not 0" : " is 0") + " but " + Place(column, row) +
                    (connected ? " is 0" : " is not") + ": the matrix is not symmetric"};
}

// Row `row` read whole into `bits`: checked against the diagonal and the rows before it, then
// kept, and its connections to the rest of its block mirrored at once.
std::optional<Problem> KeepPlainRow(Adjacency& matrix, int row, const Word* bits, std::uint64_t line) {
  const auto at = static_cast<std::size_t>(row);
  if ((bits[at / kWordBits] >> (at % kWordBits)) & 1u) return Diagonal(line, row);
  Word* target = matrix.Row(row);
  const Word below = (Word{1} << (at % kWordBits)) - 1;
  for (std::size_t w = 0; w <= at / kWordBits; ++w) {
    const Word differ = (bits[w] ^ target[w]) & (w == at / kWordBits ? below : ~Word{0});
    if (differ != 0) {
      const int column = static_cast<int>(w * kWordBits) + std::countr_zero(differ);
      return Asymmetric(line, row, column, (bits[w] >> (column % kWordBits)) & 1u);
    }
  }
  std::copy(bits, bits + matrix.WordsPerRow(), target);
  const int blockEnd = std::min(matrix.Points(), (row / kWordBits + 1) * kWordBits);
  for (int column = row + 1; column < blockEnd; ++column) {
    if (matrix.Connected(row, column)) matrix.Connect(row, column);
  }
  return std::nullopt;
}

}  // namespace

ReadResult ReadMatrixFile(Input& input) {
  TokenReader tokens(input);
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  auto outcome = tokens.Next(first);
  if (outcome != TokenReader::Outcome::number) {
    return Unreadable(tokens, outcome, "the point count", "the file holds no point count");
  }
  const std::uint64_t firstLine = tokens.Line();
  outcome = tokens.Next(second);
  if (outcome != TokenReader::Outcome::number) {
    return Unreadable(tokens, outcome, "the second point count", "the file ends after the first point count");
  }
  const auto count = static_cast<std::int16_t>(static_cast<std::uint16_t>(first));
  const auto check = static_cast<std::int32_t>(static_cast<std::uint32_t>(second));
  if (static_cast<std::int32_t>(count) != check) {
    const auto asWritten = [](std::uint64_t value) { return std::to_string(static_cast<std::int64_t>(value)); };
    if (first == second && static_cast<std::int64_t>(first) > kMaxPoints) return TooManyPoints(first, firstLine);
    return Problem{tokens.Line(), "the two point counts differ (" + asWritten(first) + " and " + asWritten(second) + ")"};
  }
  if (count == 0) return NoPoints(firstLine);
  if (count < 0) return Problem{firstLine, "the point count " + std::to_string(count) + " is negative"};

  Adjacency matrix(count);
  std::vector<Word> bits(matrix.WordsPerRow());
  for (int row = 0; row < count; ++row) {
    std::fill(bits.begin(), bits.end(), Word{0});
    if (tokens.PlainRow(count, bits.data())) {
      if (auto problem = KeepPlainRow(matrix, row, bits.data(), tokens.Line())) return *problem;
    } else {
      for (int column = 0; column < count; ++column) {
        std::uint64_t element = 0;
        outcome = tokens.Next(element);
        if (outcome != TokenReader::Outcome::number) {
          return Unreadable(tokens, outcome, Place(row, column),
                            "the file ends before " + Place(row, column) + " of the " + std::to_string(count) +
                                " × " + std::to_string(count) + " matrix");
        }
        const bool connected = element != 0;
        if (column == row && connected) return Diagonal(tokens.Line(), row);
        if (column < row && connected != matrix.Connected(row, column)) {
          return Asymmetric(tokens.Line(), row, column, connected);
        }
        if (column > row && connected) matrix.Connect(row, column);
      }
    }
    if (row % kWordBits == kWordBits - 1 || row == count - 1) MirrorBlock(matrix, static_cast<std::size_t>(row / kWordBits));
  }
  return Graph{std::move(matrix), {}};
}

}  // namespace tomatrix
