#include "block_reader.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <vector>

#include "matrix_check.h"
#include "matrix_text.h"
#include "run_on_workers.h"

namespace cliques {
namespace {

unsigned char At(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

// ---- The conventional layout ------------------------------------------------------------

// Row r of the matrix starts at first + r * stride.
struct PlainLayout {
  std::size_t first;
  std::size_t stride;
};

// The layout if the bytes from `from` (just past the second count) look conventional: white
// space, then row 0 as digits 0 or 1 and single blanks, then white space whose length gives
// the stride, and room for every row at that stride. Each row is checked when decoded.
std::optional<PlainLayout> FindPlainLayout(std::string_view bytes, std::size_t from, int points) {
  const std::size_t size = bytes.size();
  std::size_t first = from;
  while (first < size && IsSpace(At(bytes, first))) ++first;
  const std::size_t span = 2 * static_cast<std::size_t>(points) - 1;
  if (first >= size || span > size - first || (bytes[first] != '0' && bytes[first] != '1')) return std::nullopt;
  if (points == 1) return PlainLayout{first, span};
  std::size_t gap = 0;
  while (first + span + gap < size && IsSpace(At(bytes, first + span + gap))) ++gap;
  if (gap == 0) return std::nullopt;
  const std::size_t stride = span + gap;
  if ((size - first - span) / stride < static_cast<std::size_t>(points - 1)) return std::nullopt;
  return PlainLayout{first, stride};
}

// Decodes rows [firstRow, endRow) in the conventional layout into their place in `rows`
// (zeroed); false if one of them has another shape: its digits and blanks, the white space up
// to the next row, or, after the last row, a digit that would lengthen its last element.
bool DecodePlainRows(std::string_view bytes, PlainLayout layout, int points, std::size_t rowWords, std::size_t firstRow,
                     std::size_t endRow, Word* rows) {
  const std::size_t span = 2 * static_cast<std::size_t>(points) - 1;
  for (std::size_t r = firstRow; r < endRow; ++r) {
    const std::size_t at = layout.first + r * layout.stride;
    if (!DecodePlainRow(bytes.data() + at, points, rows + r * rowWords)) return false;
    if (r + 1 < static_cast<std::size_t>(points)) {
      for (std::size_t j = span; j < layout.stride; ++j) {
        if (!IsSpace(At(bytes, at + j))) return false;
      }
    } else if (at + span < bytes.size() && IsDigit(At(bytes, at + span))) {
      return false;
    }
  }
  return true;
}

// All rows, in blocks of whole rows; false as soon as any row is not conventional.
bool ReadPlainRows(Graph& graph, std::string_view bytes, PlainLayout layout, const ReadTuning& tuning,
                   const ReleaseBytes& release) {
  const auto points = static_cast<std::size_t>(graph.pointCount);
  const std::size_t rowsPerBlock = std::max<std::size_t>(1, tuning.blockBytes / layout.stride);
  const std::size_t blockCount = (points + rowsPerBlock - 1) / rowsPerBlock;
  Word* rows = graph.connections.data();
  std::atomic<std::size_t> nextBlock{0};
  std::atomic<bool> failed{false};
  RunOnWorkers(static_cast<int>(std::min<std::size_t>(tuning.workers, blockCount)), [&](int) {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const std::size_t block = nextBlock.fetch_add(1, std::memory_order_relaxed);
      if (block >= blockCount) return;
      const std::size_t firstRow = block * rowsPerBlock;
      const std::size_t endRow = std::min(points, firstRow + rowsPerBlock);
      if (!DecodePlainRows(bytes, layout, graph.pointCount, graph.rowWords, firstRow, endRow, rows)) {
        failed.store(true, std::memory_order_relaxed);
        return;
      }
      release(layout.first + firstRow * layout.stride, (endRow - firstRow) * layout.stride);
    }
  });
  return !failed.load();
}

// ---- Any layout -------------------------------------------------------------------------

// A block of bytes [begin, end) and the tokens whose digits begin in it.
struct TokenBlock {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint64_t tokens = 0;  // tokens read; if `fails`, the next one cannot be read
  bool fails = false;
  bool done = false;
  std::uint64_t first = 0;   // the element that its first token is (after the prefix sum)
};

// The first place in [at, limit) (at >= 1) where the digits of a token begin: a digit after
// a byte that is none. `limit` if there is no such place there.
std::size_t NextDigitsFrom(std::string_view bytes, std::size_t at, std::size_t limit) {
  std::size_t i = at;
  if (IsDigit(At(bytes, i - 1))) {
    while (i < limit && IsDigit(At(bytes, i))) ++i;
  }
  while (i < limit && !IsDigit(At(bytes, i))) ++i;
  return i;
}

// Reads up to `limit` tokens of block [begin, end) and hands each one's truth to `put`.
// Between tokens only white space and at most one sign may stand. The block ends where the
// digits of a token begin (or at the end of the input), so no token crosses it.
template <typename Put>
void ScanTokens(std::string_view bytes, TokenBlock& block, std::uint64_t limit, Put&& put) {
  std::size_t i = block.begin;
  for (std::uint64_t& count = block.tokens; count < limit; ++count) {
    bool sign = false;
    for (; i < block.end && !IsDigit(At(bytes, i)); ++i) {
      const unsigned char c = At(bytes, i);
      if (IsSpace(c)) continue;
      if ((c == '+' || c == '-') && !sign) {
        sign = true;
        continue;
      }
      block.fails = true;
      return;
    }
    if (i == block.end) return;
    std::uint64_t digits = 0;  // wraps modulo 2^64, as the value does
    for (; i < block.end && IsDigit(At(bytes, i)); ++i) digits = digits * 10 + (At(bytes, i) - '0');
    put(digits != 0);
  }
}

// Sets the bits of consecutive elements from element `first` on. Words are ORed in
// atomically: a block's first and last words may be shared with its neighbours.
class BitPlacer {
 public:
  BitPlacer(Word* rows, std::size_t rowWords, std::uint64_t points, std::uint64_t first)
      : rows_(rows), rowWords_(rowWords), points_(points), row_(first / points), column_(first % points),
        word_(row_ * rowWords + column_ / kWordBits) {}

  void Put(bool bit) {
    if (bit) bits_ |= Word{1} << (column_ % kWordBits);
    if (++column_ == points_) {
      Flush();
      column_ = 0;
      word_ = ++row_ * rowWords_;
    } else if (column_ % kWordBits == 0) {
      Flush();
      ++word_;
    }
  }
  void Flush() {
    if (bits_ != 0) std::atomic_ref<Word>(rows_[word_]).fetch_or(bits_, std::memory_order_relaxed);
    bits_ = 0;
  }

 private:
  Word* rows_;
  std::size_t rowWords_;
  std::uint64_t points_;
  std::uint64_t row_;
  std::uint64_t column_;
  std::size_t word_;
  Word bits_ = 0;
};

// All N × N elements from `from` on, in any layout: false if they are not all there or one
// of them cannot be read. The first pass stops handing out blocks once the tokens counted
// cover the matrix or a block has failed; the blocks after those cannot matter.
bool ReadTokenBlocks(Graph& graph, std::string_view bytes, std::size_t from, const ReadTuning& tuning,
                     const ReleaseBytes& release) {
  const auto points = static_cast<std::uint64_t>(graph.pointCount);
  const std::uint64_t needed = points * points;
  const std::size_t length = bytes.size() - from;
  if (length == 0) return false;
  const std::size_t blockCount = (length - 1) / tuning.blockBytes + 1;
  std::vector<TokenBlock> blocks(blockCount);
  const auto nominal = [&](std::size_t block) {
    return block == blockCount ? bytes.size() : from + block * tuning.blockBytes;
  };

  std::atomic<std::size_t> nextBlock{0};
  std::atomic<std::uint64_t> counted{0};
  std::atomic<bool> failed{false};
  RunOnWorkers(static_cast<int>(std::min<std::size_t>(tuning.workers, blockCount)), [&](int) {
    for (;;) {
      if (failed.load(std::memory_order_relaxed) || counted.load(std::memory_order_relaxed) >= needed) return;
      const std::size_t b = nextBlock.fetch_add(1, std::memory_order_relaxed);
      if (b >= blockCount) return;
      TokenBlock& block = blocks[b];
      // A block none of whose tokens begins in its own bytes is empty; looking no further
      // keeps the search for the edges linear however small the blocks are.
      block.begin = b == 0 ? from : NextDigitsFrom(bytes, nominal(b), nominal(b + 1));
      block.end = block.begin == nominal(b + 1) ? block.begin : NextDigitsFrom(bytes, nominal(b + 1), bytes.size());
      ScanTokens(bytes, block, std::numeric_limits<std::uint64_t>::max(), [](bool) {});
      block.done = true;
      if (block.fails) failed.store(true, std::memory_order_relaxed);
      counted.fetch_add(block.tokens, std::memory_order_relaxed);
      release(block.begin, block.end - block.begin);
    }
  });

  // The prefix sum: the first element of each block, up to the block that completes the
  // matrix. A token that cannot be read before that refuses the matrix.
  std::uint64_t before = 0;
  std::size_t used = 0;
  while (before < needed) {
    if (used == blockCount || !blocks[used].done) return false;
    TokenBlock& block = blocks[used++];
    block.first = before;
    before += block.tokens;
    if (block.fails && before < needed) return false;
  }

  graph.connections.resize(static_cast<std::size_t>(points) * graph.rowWords);
  Word* rows = graph.connections.data();
  nextBlock.store(0);
  RunOnWorkers(static_cast<int>(std::min<std::size_t>(tuning.workers, used)), [&](int) {
    for (;;) {
      const std::size_t b = nextBlock.fetch_add(1, std::memory_order_relaxed);
      if (b >= used) return;
      TokenBlock& block = blocks[b];
      const std::uint64_t limit = std::min(block.tokens, needed - block.first);
      BitPlacer placer(rows, graph.rowWords, points, block.first);
      block.tokens = 0;
      ScanTokens(bytes, block, limit, [&](bool bit) { placer.Put(bit); });
      placer.Flush();
      release(block.begin, block.end - block.begin);
    }
  });
  return true;
}

}  // namespace

std::int16_t ReadMatrixBytes(Graph& graph, std::string_view bytes, const ReadTuning& tuning, const ReleaseBytes& release) {
  std::size_t at = 0;
  std::uint64_t first;
  std::uint64_t second;
  if (!ReadToken(bytes, at, first) || !ReadToken(bytes, at, second)) return 0;
  const auto count = static_cast<std::int16_t>(static_cast<std::uint16_t>(first));
  const auto check = static_cast<std::int32_t>(static_cast<std::uint32_t>(second));
  // A negative count is no graph at all, so it is refused like 0 rather than reported.
  if (static_cast<std::int32_t>(count) != check || count <= 0) return 0;

  ReadTuning tune = tuning;
  tune.workers = std::max(1, tuning.workers);
  tune.blockBytes = std::max<std::size_t>(1, tuning.blockBytes);
  const ReleaseBytes letGo = [&](std::size_t offset, std::size_t length) {
    if (release && offset < bytes.size()) release(offset, std::min(length, bytes.size() - offset));
  };
  graph.pointCount = count;
  graph.rowWords = WordsFor(static_cast<std::size_t>(count));
  bool read = false;
  if (const std::optional<PlainLayout> layout = FindPlainLayout(bytes, at, count)) {
    // The bytes hold every row at this stride, so the rows may be made at once.
    graph.connections.resize(graph.rowWords * static_cast<std::size_t>(count));
    read = ReadPlainRows(graph, bytes, *layout, tune, letGo);
    if (!read) graph.connections.clear();
  }
  if (!read && !ReadTokenBlocks(graph, bytes, at, tune, letGo)) return 0;
  return FinishMatrix(graph, tune.workers) ? count : 0;
}

}  // namespace cliques
