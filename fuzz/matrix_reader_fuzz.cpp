// Fuzz target of the matrix reader. For every input the reader must give the verdict and fill
// the graph exactly as the plain reference parser says, whether the bytes arrive in one piece
// or a few at a time, and an accepted matrix written back in the conventional layout must read
// as the same graph again. Any difference aborts with a line that names it.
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

#include "graph.h"
#include "matrix_reader.h"
#include "oracle.h"

namespace {

// Larger inputs are skipped. This caps N: an accepted matrix needs at least two bytes for
// nearly every element, so it has at most about 90 points here, and both parsers grow with
// what they read, whatever count the header claims.
constexpr std::size_t kMaxInputBytes = std::size_t{1} << 14;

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
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<oracle::Adjacency> expected = oracle::ReferenceParse(text);

  // Whole; in pieces of 1 to 16 bytes (times 1 + size / 1024, since each refill moves the
  // unread part of a row), the size drawn from the input; and in such pieces from a device
  // that fails at a place drawn from the input as well.
  const std::size_t piece = (1 + (size == 0 ? 0u : data[size - 1] % 16u)) * (1 + size / 1024);
  const std::size_t failAt = size == 0 ? 0 : data[0] * size / 256;
  const std::size_t ways[][2] = {{size + 1, PieceBuffer::kNever}, {piece, PieceBuffer::kNever}, {piece, failAt}};
  for (const auto& [pieceBytes, failByte] : ways) {
    cliques::Graph graph;
    const Reading reading = Read(text, pieceBytes, failByte, graph);
    if (reading.readFailed) {
      Require(reading.points == 0, "a failed read must refuse the matrix");
    } else if (!expected) {
      Require(reading.points == 0, "verdict: the reference rejects, the reader accepts");
    } else {
      Require(reading.points != 0, "verdict: the reference accepts, the reader rejects");
      RequireGraph(reading.points, graph, *expected);
    }
  }
  if (!expected) return 0;

  const std::string written = oracle::FormatMatrix(*expected);
  Require(oracle::ReferenceParse(written) == expected, "reference reads its own layout back");
  cliques::Graph again;
  const Reading reading = Read(written, written.size() + 1, PieceBuffer::kNever, again);
  Require(reading.points != 0, "verdict on the matrix written back");
  RequireGraph(reading.points, again, *expected);
  return 0;
}
