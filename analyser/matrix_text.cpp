#include "matrix_text.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cliques {
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// A whole word, 128 bytes and 64 elements, at a time on processors that have AVX2, while
// at least one more element follows (so each of the 64 has its blank). Each element's bit is
// bit 0 of its digit: shifted to the sign of its 16-bit lane, a saturating pack makes one
// byte of it, and one mask gathers 32 elements without a bit-by-bit squeeze. The shape is
// checked for the whole stretch at once at the end. Returns the elements done, -1 if the
// shape is wrong.
__attribute__((target("avx2"))) int DecodePlainWords(const char* text, int count, Word* row) {
  const __m256i shape = _mm256_set1_epi16(0x2031);  // '1' then ' ', little endian
  const __m256i lowBit = _mm256_set1_epi16(0x0001);
  __m256i good = _mm256_set1_epi8(-1);
  int k = 0;
  for (; k + kWordBits < count; k += kWordBits) {
    const char* at = text + 2 * k;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 96));
    const __m256i shapeAb = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, lowBit), shape),
                                             _mm256_cmpeq_epi8(_mm256_or_si256(b, lowBit), shape));
    const __m256i shapeCd = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(c, lowBit), shape),
                                             _mm256_cmpeq_epi8(_mm256_or_si256(d, lowBit), shape));
    good = _mm256_and_si256(good, _mm256_and_si256(shapeAb, shapeCd));
    // The pack interleaves the 128-bit halves of its two inputs; the permute restores order.
    const __m256i ab = _mm256_permute4x64_epi64(_mm256_packs_epi16(_mm256_slli_epi16(a, 15), _mm256_slli_epi16(b, 15)), 0xD8);
    const __m256i cd = _mm256_permute4x64_epi64(_mm256_packs_epi16(_mm256_slli_epi16(c, 15), _mm256_slli_epi16(d, 15)), 0xD8);
    const Word low = static_cast<std::uint32_t>(_mm256_movemask_epi8(ab));
    const Word high = static_cast<std::uint32_t>(_mm256_movemask_epi8(cd));
    row[k / kWordBits] = low | high << 32;
  }
  return _mm256_movemask_epi8(good) == -1 ? k : -1;
}

// Thirty-two bytes, sixteen elements at a time, from element `k` on. Stops where fewer than
// seventeen elements remain; the caller finishes the row.
__attribute__((target("avx2"))) int DecodePlainRowWide(const char* text, int k, int count, Word* row) {
  const __m256i shape = _mm256_set1_epi16(0x2031);
  const __m256i lowBit = _mm256_set1_epi16(0x0001);
  const __m256i one = _mm256_set1_epi16(0x0031);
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

}  // namespace

bool ReadToken(std::string_view bytes, std::size_t& at, std::uint64_t& value) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = at;
  while (i < bytes.size() && IsSpace(byte(i))) ++i;
  if (i == bytes.size()) return false;
  const bool negative = bytes[i] == '-';
  if (bytes[i] == '+' || bytes[i] == '-') {
    ++i;
    while (i < bytes.size() && IsSpace(byte(i))) ++i;
  }
  if (i == bytes.size() || !IsDigit(byte(i))) return false;
  std::uint64_t digits = 0;
  for (; i < bytes.size() && IsDigit(byte(i)); ++i) digits = digits * 10 + (byte(i) - '0');
  value = negative ? 0 - digits : digits;
  at = i;
  return true;
}

bool DecodePlainRow(const char* text, int count, Word* row) {
  int k = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasWideVectors()) {
    k = DecodePlainWords(text, count, row);
    if (k >= 0) k = DecodePlainRowWide(text, k, count, row);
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

}  // namespace cliques
