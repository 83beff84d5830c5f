#include "compact_set.h"
#include "byte_degrees.h"
#include "level.h"
#include "row_packer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace cliques {
namespace {

// The bits of `bits` at the positions of `mask`, packed low, one at a time.
Word PackOneByOne(Word bits, Word mask) {
  Word packed = 0;
  int at = 0;
  for (int b = 0; b < kWordBits; ++b) {
    if ((mask >> b) & 1u) packed |= ((bits >> b) & Word{1}) << at++;
  }
  return packed;
}

TEST(BitPacker, PacksTheMaskedBitsInOrder) {
  std::mt19937_64 random(17);
  std::vector<Word> masks = {0, ~Word{0}, Word{1}, Word{1} << 63, 0x5555555555555555u, 0xffffffff00000000u, 0x8000000000000001u};
  for (int i = 0; i < 200; ++i) masks.push_back(random() & random());  // sparse
  for (int i = 0; i < 200; ++i) masks.push_back(random() | random());  // dense
  for (const Word mask : masks) {
    const BitPacker packer(mask);
    for (const Word bits : {Word{0}, ~Word{0}, random(), random(), mask, ~mask}) {
      EXPECT_EQ(packer.Pack(bits), PackOneByOne(bits, mask)) << std::hex << "mask " << mask << " bits " << bits;
      // Expanding the packed bits puts each back in its place.
      EXPECT_EQ(packer.Expand(packer.Pack(bits)), bits & mask) << std::hex << "mask " << mask << " bits " << bits;
    }
  }
}

// Squeezing keeps each row's neighbours among the members, renumbered in order, and nothing
// else, also when a word's members straddle a word of the narrower space.
template <std::size_t W, std::size_t V>
void CheckSqueezeOn(const std::vector<CompactSet<W>>& rows, const CompactSet<W>& members) {
  std::vector<CompactSet<V>> out;
  std::vector<int> list;
  Squeeze<W, V>(rows.data(), members, out, list);
  ASSERT_EQ(static_cast<int>(list.size()), Count(members));
  const SqueezeMap<W, V> map(members);
  for (std::size_t a = 0; a < list.size(); ++a) {
    const CompactSet<W>& row = rows[static_cast<std::size_t>(list[a])];
    EXPECT_EQ(Count(out[a]), CountAnd(row, members)) << a;
    for (std::size_t b = 0; b < list.size(); ++b) {
      EXPECT_EQ(Has(out[a], static_cast<int>(b)), Has(row, list[b])) << a << " " << b;
    }
    // Back in the wide space, a squeezed row is the row at the members; the moves of either
    // kind, whichever this processor takes, agree.
    EXPECT_EQ(map.Unpack(out[a]), And(row, members)) << a;
    EXPECT_EQ(map.PackByShifts(row), out[a]) << a;
    EXPECT_EQ(map.UnpackByShifts(out[a]), And(row, members)) << a;
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasFastBitMoves()) {
      EXPECT_EQ(map.PackByExtract(row), out[a]) << a;
      EXPECT_EQ(map.UnpackByDeposit(out[a]), And(row, members)) << a;
    }
#endif
  }
}

template <std::size_t W>
std::vector<CompactSet<W>> RandomRows(std::uint64_t seed, double density = 0.6) {
  std::mt19937_64 random(seed);
  std::bernoulli_distribution joined(density);
  std::vector<CompactSet<W>> rows(64 * W, CompactSet<W>{});
  for (int a = 0; a < 64 * static_cast<int>(W); ++a) {
    for (int b = 0; b < a; ++b) {
      if (joined(random)) {
        Add(rows[static_cast<std::size_t>(a)], b);
        Add(rows[static_cast<std::size_t>(b)], a);
      }
    }
  }
  return rows;
}

template <std::size_t W, std::size_t V>
void CheckSqueeze(std::uint64_t seed, double memberShare) {
  const std::vector<CompactSet<W>> rows = RandomRows<W>(seed);
  std::mt19937_64 random(seed + 1);
  std::bernoulli_distribution member(memberShare);
  CompactSet<W> members{};
  for (int a = 0; a < 64 * static_cast<int>(V); ++a) {
    const int point = a * static_cast<int>(W / V) + (a % 2);
    if (point < 64 * static_cast<int>(W) && member(random)) Add(members, point);
  }
  CheckSqueezeOn<W, V>(rows, members);
  // Full spaces: the low words all members and the rest none, and the top bit of each word.
  CompactSet<W> low{};
  for (std::size_t w = 0; w < V; ++w) low[w] = ~Word{0};
  CheckSqueezeOn<W, V>(rows, low);
  CompactSet<W> tops{};
  for (std::size_t w = 0; w < W; ++w) tops[w] = Word{1} << 63;
  CheckSqueezeOn<W, V>(rows, tops);
}

TEST(Squeeze, KeepsTheRowsAmongTheMembers) {
  CheckSqueeze<3, 1>(1, 0.9);
  CheckSqueeze<2, 1>(2, 0.5);
  CheckSqueeze<8, 4>(3, 0.95);
  CheckSqueeze<4, 2>(4, 0.7);
}

// Kept degrees choose the same pivot and leave the same points live as counting them afresh,
// pass after pass down to an empty level, on levels up to every point of the space.
template <std::size_t W>
void CheckKeptDegrees(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  for (const double density : {0.05, 0.3, 0.6, 0.9, 1.0}) {
    for (int trial = 0; trial < 20; ++trial) {
      const std::vector<CompactSet<W>> rows = RandomRows<W>(random(), density);
      CompactSet<W> live{};
      for (Word& word : live) word = trial % 4 == 0 ? ~Word{0} : random() | random();
      ByteDegrees<W> degrees(rows.data(), live);
      const CompactSet<W> isolated = degrees.Zero(live);
      for (int point = 0; point < 64 * static_cast<int>(W); ++point) {
        EXPECT_EQ(Has(isolated, point), Has(live, point) && CountAnd(rows[static_cast<std::size_t>(point)], live) == 0) << point;
      }
      live = AndNot(live, isolated);
      while (Any(live)) {
        const LevelLook look = LookAtLevel<W>(rows.data(), live, Count(live), [](int, int) { return false; });
        ASSERT_EQ(degrees.Pivot(), look.degree > 0 ? look.pivot : -1) << density << " " << trial;
        if (look.degree <= 0) break;
        const CompactSet<W> next = And(rows[static_cast<std::size_t>(look.pivot)], live);
        const CompactSet<W> expected = Retire<W>(rows.data(), live, look.pivot, next, [](int) {});
        live = RetireKept<W>(rows.data(), live, look.pivot, next, degrees);
        ASSERT_EQ(live, expected) << density << " " << trial;
      }
    }
  }
}

TEST(ByteDegrees, ChooseAndRetireAsTheLevelDoes) {
  CheckKeptDegrees<1>(23);
  CheckKeptDegrees<2>(29);
  CheckKeptDegrees<4>(31);
}

// Rows packed onto a set of points spread over many words, some empty: each row's bits at
// the set's points, in order, on the vector steps and on the plain ones. Word counts that are
// and are not a multiple of four, and sets dense enough that packed words straddle.
TEST(RowPacker, PacksEachRowOntoTheSetInOrder) {
  std::mt19937_64 random(29);
  for (const std::size_t width : {1u, 3u, 4u, 5u, 13u}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<Word> mask(width);
      std::vector<std::size_t> words;
      for (std::size_t w = 0; w < width; ++w) {
        mask[w] = trial % 3 == 0 ? random() | random() : random() & random() & random();
        if (random() % 4 == 0) mask[w] = 0;
        if (mask[w] != 0) words.push_back(w);
      }
      std::vector<int> points;
      for (std::size_t k = 0; k < width * kWordBits; ++k) {
        if (TestBit(mask.data(), k)) points.push_back(static_cast<int>(k));
      }
      for (const bool wide : {true, false}) {
        RowPacker packer;
        packer.Reset(mask.data(), words.data(), words.size(), wide);
        for (int r = 0; r < 5; ++r) {
          std::vector<Word> row(width);
          for (Word& word : row) word = r == 0 ? ~Word{0} : random();
          // Exactly as many words as the packed bits need: a write past them trips the
          // address checks of the debug build.
          std::vector<Word> packed(WordsFor(points.size()), 0);
          packer.Pack(row.data(), packed.data());
          std::vector<Word> expected(packed.size(), 0);
          for (std::size_t a = 0; a < points.size(); ++a) {
            if (TestBit(row.data(), static_cast<std::size_t>(points[a]))) SetBit(expected.data(), a);
          }
          EXPECT_EQ(packed, expected) << "width " << width << " trial " << trial << " wide " << wide << " row " << r;
        }
      }
    }
  }
}

}  // namespace
}  // namespace cliques
