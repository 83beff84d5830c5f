// Fuzz target of the matrix reader. For every input the reader must give the verdict and fill
// the graph exactly as the plain reference parser says, whether the bytes arrive in one piece
// or a few at a time, or are read in blocks (of a few bytes, on several workers, so that
// block edges fall everywhere) from memory or from a mapped file, and an accepted matrix
// written back in the conventional layout must read as the same graph again. Any difference
// aborts with a line that names it.
//
// An input is the text itself, or, when it starts with the byte 0xFF (which the reader refuses
// at once anyway), a description of a matrix: its size, its bits and its layout come from
// the bytes, so that large accepted matrices in every layout reach the reader, which raw
// bytes rarely form. The reference parser decides about those too.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "graph.h"
#include "matrix_reader.h"
#include "oracle.h"

namespace {

// Larger inputs are skipped. This caps N: an accepted matrix needs at least two bytes for
// nearly every element, so it has at most about 90 points here, and both parsers grow with
// what they read, whatever count the header claims.
constexpr std::size_t kMaxInputBytes = std::size_t{1} << 14;

// Described matrices have up to this many points: three words per row, nine tiles.
constexpr int kMaxDescribedPoints = 160;
constexpr std::uint8_t kDescribed = 0xFF;

// Bits for the description: the input's own bytes first, then a generator seeded from them.
class BitSource {
 public:
  BitSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size), state_(size) {
    for (std::size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3u;
  }
  std::uint64_t Next(int bits) {
    std::uint64_t value = 0;
    for (int k = 0; k < bits; ++k) value = value << 1 | Bit();
    return value;
  }

 private:
  std::uint64_t Bit() {
    if (used_ < 8 * size_) {
      const std::size_t at = used_++;
      return (data_[at / 8] >> (at % 8)) & 1u;
    }
    if (spare_ == 0) {
      // splitmix64
      std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
      word_ = z ^ (z >> 31);
      spare_ = 64;
    }
    --spare_;
    return (word_ >> spare_) & 1u;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
  std::uint64_t state_;
  std::uint64_t word_ = 0;
  int spare_ = 0;
};

// The text of a matrix described by data[1...]: byte 1 the size, byte 2 the layout, byte 3
// a defect (an asymmetric pair, a loop), the rest the upper triangle.
std::string DescribedMatrix(const std::uint8_t* data, std::size_t size) {
  const auto byte = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
  const int n = 1 + byte(1) % kMaxDescribedPoints;
  const std::uint8_t layout = byte(2);
  const std::uint8_t defect = byte(3);
  const bool plain = (layout & 1u) == 0;       // single blanks, the reader's fast rows
  const bool crlf = (layout & 2u) != 0;
  const bool spelled = (layout & 4u) != 0;     // zeros and ones in other spellings
  const bool oneLine = (layout & 8u) != 0;
  const bool trailing = (layout & 16u) != 0;
  const bool wrappedCounts = (layout & 32u) != 0;
  BitSource bits(size > 4 ? data + 4 : nullptr, size > 4 ? size - 4 : 0);

  std::vector<std::vector<bool>> matrix(n, std::vector<bool>(n, false));
  for (int r = 0; r < n; ++r) {
    for (int k = r + 1; k < n; ++k) matrix[r][k] = matrix[k][r] = bits.Next(1) != 0;
  }
  if ((defect & 3u) == 1 && n > 1) {
    const int r = static_cast<int>(bits.Next(8)) % n;
    const int k = (r + 1 + static_cast<int>(bits.Next(8)) % (n - 1)) % n;
    matrix[r][k] = !matrix[r][k];
  } else if ((defect & 3u) == 2) {
    const int r = static_cast<int>(bits.Next(8)) % n;
    matrix[r][r] = true;
  }

  static const char* const kSeparators[] = {" ", "\t", "  ", "\n", " \r\n", "\v", "\f", " + ", " - "};
  static const char* const kZeros[] = {"0", "+0", "-0", "00", "18446744073709551616", "- 0"};
  static const char* const kOnes[] = {"1", "2", "-1", "+1", "01", "18446744073709551617", "-\t7"};
  const std::string lineEnd = oneLine ? " " : crlf ? "\r\n" : "\n";
  std::string text = wrappedCounts ? std::to_string(65536 + n) + lineEnd + std::to_string(4294967296u + static_cast<unsigned>(n))
                                   : std::to_string(n) + lineEnd + std::to_string(n);
  text += lineEnd;
  for (int r = 0; r < n; ++r) {
    for (int k = 0; k < n; ++k) {
      if (k > 0) {
        // A sign in a separator belongs to the next value, so only before a plain digit.
        text += plain ? " " : kSeparators[bits.Next(3) % (spelled ? 7 : 9)];
      }
      if (spelled) {
        text += matrix[r][k] ? kOnes[bits.Next(3) % 7] : kZeros[bits.Next(3) % 6];
      } else {
        text += matrix[r][k] ? '1' : '0';
      }
    }
    text += lineEnd;
  }
  if (trailing) text += "x 1 2 3.5 -";
  return text;
}

// Hands out the input at most `piece` bytes per read, as a pipe or a slow device may, so
// tokens and rows straddle the reader's refills as they do in files larger than its chunk.
// From byte `failAt` on, reads throw as the file buffer does when the device fails.
class PieceBuffer : public std::streambuf {
 public:
  static constexpr std::size_t kNever = static_cast<std::size_t>(-1);

  PieceBuffer(std::string_view data, std::size_t piece, std::size_t failAt)
      : data_(data), piece_(piece), end_(std::min(failAt, data.size())), failing_(failAt <= data.size()) {}

  bool Failed() const { return failed_; }

 protected:
  std::streamsize xsgetn(char* out, std::streamsize count) override {
    const std::size_t n = Take(static_cast<std::size_t>(count));
    std::memcpy(out, data_.data() + position_ - n, n);
    return static_cast<std::streamsize>(n);
  }
  int_type underflow() override {
    const std::size_t n = Take(piece_);
    if (n == 0) return traits_type::eof();
    char* next = const_cast<char*>(data_.data()) + position_ - n;
    setg(next, next, next + n);
    return traits_type::to_int_type(*next);
  }

 private:
  // Advances over the next piece of at most `wanted` bytes and returns its size.
  std::size_t Take(std::size_t wanted) {
    if (position_ == end_ && failing_) {
      failed_ = true;
      throw std::ios_base::failure("device failed");
    }
    const std::size_t n = std::min({wanted, piece_, end_ - position_});
    position_ += n;
    return n;
  }

  std::string_view data_;
  std::size_t piece_;
  std::size_t end_;
  bool failing_;
  bool failed_ = false;
  std::size_t position_ = 0;
};

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "matrix reader differs from the reference: %s\n", what);
  std::abort();
}

struct Reading {
  std::int16_t points;
  bool readFailed;  // the source threw at least once
};

Reading Read(std::string_view text, std::size_t piece, std::size_t failAt, cliques::Graph& graph) {
  PieceBuffer buffer(text, piece, failAt);
  std::istream input(&buffer);
  const std::int16_t points = cliques::ReadMatrix(graph, input);
  return {points, buffer.Failed()};
}

// Reads `text` in blocks of `blockBytes` on `workers` workers, from memory or, if `mapped`,
// from a file of its bytes (created in memory) through the file reader, which maps it.
std::int16_t ReadInBlocks(std::string_view text, std::size_t blockBytes, int workers, bool mapped, cliques::Graph& graph) {
  cliques::ReadTuning tuning;
  tuning.workers = workers;
  tuning.blockBytes = blockBytes;
  if (!mapped) {
    return cliques::ReadMatrixBytes(graph, text, tuning, [&](std::size_t offset, std::size_t length) {
      Require(offset < text.size() && length <= text.size() - offset, "a released range lies within the input");
    });
  }
  tuning.smallestMapped = 0;
  const int descriptor = ::memfd_create("matrix", MFD_CLOEXEC);
  Require(descriptor >= 0, "an in-memory file for the mapped reading");
  Require(::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size()), "writing the in-memory file");
  cliques::InputFile file;
  Require(file.Open(("/proc/self/fd/" + std::to_string(descriptor)).c_str()), "opening the in-memory file");
  ::close(descriptor);
  return cliques::ReadMatrixFile(graph, file, tuning);
}

// The graph the reader filled equals `expected`: count, every bit of every row (the padding
// past the last point included), degrees, and the reference view of the rows.
void RequireGraph(std::int16_t points, const cliques::Graph& graph, const oracle::Adjacency& expected) {
  const std::size_t n = expected.size();
  Require(points == static_cast<std::int16_t>(n), "returned point count");
  Require(graph.pointCount == points, "pointCount");
  Require(graph.rowWords == cliques::WordsFor(n), "words per row");
  Require(graph.connections.size() == n * graph.rowWords, "size of the rows");
  Require(graph.degrees.size() == n, "number of degrees");
  for (std::size_t r = 0; r < n; ++r) {
    const cliques::Word* row = graph.Row(static_cast<int>(r));
    for (std::size_t k = 0; k < graph.rowWords * cliques::kWordBits; ++k) {
      Require(cliques::TestBit(row, k) == (k < n && expected[r][k]), "a bit of a row");
    }
    const auto degree = std::count(expected[r].begin(), expected[r].end(), true);
    Require(graph.degrees[r] == degree, "a degree");
  }
  Require(cliques::ReferenceMatrix.words == graph.connections.data(), "reference view of the rows");
  Require(cliques::ReferenceMatrix.rowWords == graph.rowWords, "reference view's words per row");
  Require(cliques::ReferenceMatrix.rows == points, "reference view's row count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string described = size > 0 && data[0] == kDescribed ? DescribedMatrix(data, size) : std::string();
  const std::string_view text =
      described.empty() ? std::string_view(reinterpret_cast<const char*>(data), size) : std::string_view(described);
  const std::optional<oracle::Adjacency> expected = oracle::ReferenceParse(text);

  // Whole; in pieces of 1 to 16 bytes (times 1 + size / 1024, since each refill moves the
  // unread part of a row), the size drawn from the input; and in such pieces from a device
  // that fails at a place drawn from the input as well.
  const std::uint8_t pieceByte = size == 0 ? 0 : data[size - 1];
  const std::uint8_t failByte = size == 0 ? 0 : described.empty() ? data[0] : data[std::min<std::size_t>(3, size - 1)];
  const std::size_t piece = (1 + pieceByte % 16u) * (1 + text.size() / 1024);
  const std::size_t failAt = failByte * text.size() / 256;
  const std::size_t ways[][2] = {{text.size() + 1, PieceBuffer::kNever}, {piece, PieceBuffer::kNever}, {piece, failAt}};
  for (const auto& [pieceBytes, failPlace] : ways) {
    cliques::Graph graph;
    const Reading reading = Read(text, pieceBytes, failPlace, graph);
    if (reading.readFailed) {
      Require(reading.points == 0, "a failed read must refuse the matrix");
    } else if (!expected) {
      Require(reading.points == 0, "verdict: the reference rejects, the reader accepts");
    } else {
      Require(reading.points != 0, "verdict: the reference accepts, the reader rejects");
      RequireGraph(reading.points, graph, *expected);
    }
  }
  // In blocks: of 1 to 32 bytes on 1 to 4 workers, from memory or from a mapped file, all
  // drawn from the input, so that tokens, rows and the counts meet block edges anywhere.
  const std::uint8_t blockByte = size < 2 ? 0 : data[size - 2];
  const std::size_t blockBytes = 1 + blockByte % 32u;
  const int workers = 1 + (blockByte >> 5) % 4;
  const bool mapped = (blockByte & 0x80u) != 0;
  {
    cliques::Graph graph;
    const std::int16_t points = ReadInBlocks(text, blockBytes, workers, mapped, graph);
    if (!expected) {
      Require(points == 0, "verdict in blocks: the reference rejects, the reader accepts");
    } else {
      Require(points != 0, "verdict in blocks: the reference accepts, the reader rejects");
      RequireGraph(points, graph, *expected);
    }
  }
  if (!expected) return 0;

  const std::string written = oracle::FormatMatrix(*expected);
  Require(oracle::ReferenceParse(written) == expected, "reference reads its own layout back");
  cliques::Graph again;
  const Reading reading = Read(written, written.size() + 1, PieceBuffer::kNever, again);
  Require(reading.points != 0, "verdict on the matrix written back");
  RequireGraph(reading.points, again, *expected);
  cliques::Graph inRows;
  const std::int16_t points = ReadInBlocks(written, 8 * blockBytes, workers, false, inRows);
  Require(points != 0, "verdict on the matrix written back, in blocks");
  RequireGraph(points, inRows, *expected);
  return 0;
}
