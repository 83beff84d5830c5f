#include "matrix_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "write_all.h"

namespace tomatrix {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// The text of one byte of a row: its 8 entries, lowest bit first, each followed by a blank.
using ByteText = std::array<char, 16>;

constexpr std::array<ByteText, 256> MakeByteTexts() {
  std::array<ByteText, 256> texts{};
  for (int value = 0; value < 256; ++value) {
    for (int bit = 0; bit < 8; ++bit) {
      texts[static_cast<std::size_t>(value)][static_cast<std::size_t>(2 * bit)] = ((value >> bit) & 1) ? '1' : '0';
      texts[static_cast<std::size_t>(value)][static_cast<std::size_t>(2 * bit + 1)] = ' ';
    }
  }
  return texts;
}

constexpr std::array<ByteText, 256> kByteTexts = MakeByteTexts();
constexpr std::size_t kWordTextBytes = 8 * sizeof(ByteText);

// Puts the text of a row's words at `out`, 128 bytes a word, whole words even past the last
// column: the caller keeps the first 2 * points bytes. A word without connections, the
// common one in the sparse graphs people bring, is a single copy.
void RowText(const Word* row, std::size_t words, char* out) {
  static constexpr auto kEmptyWord = [] {
    std::array<char, kWordTextBytes> text{};
    for (std::size_t k = 0; k < text.size(); ++k) text[k] = k % 2 == 0 ? '0' : ' ';
    return text;
  }();
  for (std::size_t w = 0; w < words; ++w, out += kWordTextBytes) {
    const Word word = row[w];
    if (word == 0) {
      std::memcpy(out, kEmptyWord.data(), kWordTextBytes);
      continue;
    }
    for (int byte = 0; byte < 8; ++byte) {
      std::memcpy(out + byte * sizeof(ByteText), kByteTexts[(word >> (8 * byte)) & 0xFF].data(), sizeof(ByteText));
    }
  }
}

}  // namespace

int WriteMatrixFile(int fd, const Adjacency& matrix) {
  const int points = matrix.Points();
  const std::size_t lineBytes = 2 * static_cast<std::size_t>(points);
  const std::size_t rowTextBytes = matrix.WordsPerRow() * kWordTextBytes;
  std::vector<char> buffer(std::max(kBlockBytes, rowTextBytes + 64));

  char* const begin = buffer.data();
  char* const end = begin + buffer.size();
  char* out = begin;
  for (int copy = 0; copy < 2; ++copy) {
    out = std::to_chars(out, end, points).ptr;
    *out++ = '\n';
  }
  for (int point = 0; point < points; ++point) {
    if (static_cast<std::size_t>(end - out) < rowTextBytes) {
      if (const int error = WriteAll(fd, begin, static_cast<std::size_t>(out - begin))) return error;
      out = begin;
    }
    RowText(matrix.Row(point), matrix.WordsPerRow(), out);
    out[lineBytes - 1] = '\n';  // in place of the blank after the last entry
    out += lineBytes;
  }
  return WriteAll(fd, begin, static_cast<std::size_t>(out - begin));
}

}  // namespace tomatrix
