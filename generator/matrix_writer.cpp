#include "matrix_writer.h"

#include "write_all.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// The text of one byte of a row: its 8 entries, top bit first, each followed
// by a space.
using ByteText = std::array<char, 16>;

constexpr std::array<ByteText, 256> MakeByteTexts() {
  std::array<ByteText, 256> texts{};
  for (int value = 0; value < 256; ++value) {
    for (int bit = 0; bit < 8; ++bit) {
      texts[value][2 * bit] = ((value >> (7 - bit)) & 1) ? '1' : '0';
      texts[value][2 * bit + 1] = ' ';
    }
  }
  return texts;
}

constexpr std::array<ByteText, 256> kByteTexts = MakeByteTexts();

// Puts the row's words as text at `out`: 128 bytes per word, whole words even
// past the last column; the caller keeps the first 2 * points bytes.
void RowText(const std::uint64_t* row, int words, char* out) {
  for (int w = 0; w < words; ++w) {
    const std::uint64_t word = row[w];
    for (int shift = 56; shift >= 0; shift -= 8) {
      std::memcpy(out, kByteTexts[(word >> shift) & 0xFF].data(), sizeof(ByteText));
      out += sizeof(ByteText);
    }
  }
}

}  // namespace

bool WriteMatrixFile(int fd, const BitMatrix& matrix, ProgressSink* progress) {
  const int points = matrix.Points();
  const std::size_t lineBytes = 2 * static_cast<std::size_t>(points);
  const std::size_t rowTextBytes = static_cast<std::size_t>(matrix.WordsPerRow()) * 128;
  // Left unset: zeroing a megabyte touched all of its pages, which took a small graph longer
  // than drawing and writing it.
  const std::size_t bufferBytes = std::max(kBlockBytes, rowTextBytes + 64);
  const std::unique_ptr<char[]> buffer(new char[bufferBytes]);

  char* const begin = buffer.get();
  char* const end = begin + bufferBytes;
  char* out = begin;
  for (int copy = 0; copy < 2; ++copy) {
    out = std::to_chars(out, end, points).ptr;
    *out++ = '\n';
  }
  for (int row = 0; row < points; ++row) {
    if (static_cast<std::size_t>(end - out) < rowTextBytes) {
      if (!WriteAll(fd, begin, static_cast<std::size_t>(out - begin))) return false;
      out = begin;
    }
    RowText(matrix.Row(row), matrix.WordsPerRow(), out);
    out[lineBytes - 1] = '\n';  // in place of the space after the last entry
    out += lineBytes;
    if (progress != nullptr) progress->Written(row + 1, points);
  }
  return WriteAll(fd, begin, static_cast<std::size_t>(out - begin));
}
