#include "level_members.h"

#include <algorithm>
#include <array>
#include <span>

#include "compact_set.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cliques {
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Packs the bits of `row` selected by `mask`, word by word over `words`, one after another
// into `out` (zeroed): one parallel bit extract per word instead of a step per bit.
__attribute__((target("bmi2"))) void SqueezeRow(const Word* row, const Word* mask, const std::size_t* words, std::size_t count, Word* out) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t w = words[i];
    const Word bits = _pext_u64(row[w], mask[w]);
    const auto taken = static_cast<unsigned>(std::popcount(mask[w]));
    OrBitsAt(out, at, bits, taken);
    at += taken;
  }
}
#endif

}  // namespace

LevelMembers::LevelMembers(const Word* rows, std::size_t width, int size, const std::int16_t* labels, bool portable)
    : rows_(rows), width_(width), labels_(labels), portable_(portable) {
  localIndex_.assign(static_cast<std::size_t>(size), -1);
  memberMask_.assign(width_, Word{0});
}

void LevelMembers::TakeAll() {
  members_.clear();
  for (std::size_t point = 0; point < localIndex_.size(); ++point) members_.push_back(static_cast<int>(point));
}

bool LevelMembers::Scan(int pivot, const Word* common, const Word* next, std::size_t lo, std::size_t hi, int limit,
                        const NeighbourLists* lists, std::vector<std::int32_t>& counts) {
  pairsReady_ = false;
  if (lists != nullptr && limit > 0) return ScanByLists(pivot, common, next, lo, hi, limit, *lists, counts);
  members_.clear();
  bool collect = limit > 0;
  if (collect) ForEachBit(next, lo, hi, [&](int point) { members_.push_back(point); });
  // Only the words that hold points of the level matter; a sparse level has few.
  nextWords_.clear();
  for (std::size_t v = lo; v < hi; ++v) {
    if (next[v] != 0) nextWords_.push_back(v);
  }
  for (std::size_t w = 0; w < width_; ++w) {
    for (Word bits = common[w] & ~next[w]; bits != 0; bits &= bits - 1) {
      const int outside = BitIndex(w, bits);
      const Word* row = Row(outside);
      Word missing = 0;
      Word touching = collect ? 0 : 1;
      for (std::size_t i = 0; i < nextWords_.size() && (missing == 0 || touching == 0); ++i) {
        const std::size_t v = nextWords_[i];
        missing |= next[v] & ~row[v];
        touching |= next[v] & row[v];
      }
      if (missing == 0) return false;
      if (collect && touching != 0) {
        members_.push_back(outside);
        collect = static_cast<int>(members_.size()) <= limit;
      }
    }
  }
  return true;
}

// The same on a sparse graph, from the neighbour lists of the level's points: one step per
// neighbour finds how many points of the level each outside point touches; or from the
// pivot's joined pairs, where they are fewer. The pairs of neighbours found among the
// members are kept in pairs_, from which Gather makes the re-indexed rows without
// looking at any list again.
bool LevelMembers::ScanByLists(int pivot, const Word* common, const Word* next, std::size_t lo, std::size_t hi, int limit,
                               const NeighbourLists& lists, std::vector<std::int32_t>& counts) {
  members_.clear();
  // The lists take a step per neighbour of each point of the level.
  const bool byPairs = lists.HasPairs();
  const auto pivotPairs = byPairs ? lists.PairsOf(static_cast<std::size_t>(pivot)) : std::span<const std::array<std::int16_t, 2>>{};
  std::size_t steps = 0;
  const auto countSteps = [&](int point, std::size_t in) {
    steps += in * lists.NeighboursOf(static_cast<std::size_t>(point)).size();
  };
  // The level's points are the pivot's neighbours in `next`: each neighbour is written at the
  // next place, which moves on only where it is one of them.
  if (ListBeatsWords(lists, pivot, hi - lo)) {
    members_.resize(lists.NeighboursOf(static_cast<std::size_t>(pivot)).size());
    std::size_t count = 0;
    ForEachNeighbourMarked(lists, pivot, next, [&](int point, int in) {
      members_[count] = point;
      count += static_cast<std::size_t>(in);
      countSteps(point, static_cast<std::size_t>(in));
    });
    members_.resize(count);
  } else {
    ForEachBit(next, lo, hi, [&](int point) {
      members_.push_back(point);
      countSteps(point, 1);
    });
  }
  const int nextCount = static_cast<int>(members_.size());
  // A point of the level and one of `common` joined to it; the level's points lie in
  // `common` too, and one look-up in its bits, which stay in the nearest cache, finds the
  // level's and the outside points alike. Written whether joined or not, at places that move
  // on only where they are: on a sparse graph a test per pair would mispredict often.
  const bool fromPairs = byPairs && pivotPairs.size() < steps;
  const std::size_t most = fromPairs ? 2 * pivotPairs.size() : steps;
  pairs_.resize(most);
  touched_.resize(most);
  std::size_t pairCount = 0;
  std::size_t touchedCount = 0;
  auto pair = [&](std::size_t point, std::size_t neighbour, Word joined) {
    pairs_[pairCount] = {static_cast<int>(point), static_cast<int>(neighbour)};
    pairCount += joined;
    // `counts` counts the touches here, and is zeroed below.
    const Word outside = joined & static_cast<Word>(!TestBit(next, neighbour));
    touched_[touchedCount] = static_cast<int>(neighbour);
    touchedCount += outside & static_cast<Word>(counts[neighbour] == 0);
    counts[neighbour] += static_cast<std::int32_t>(outside);
  };
  const auto bit = [](const Word* set, std::size_t k) { return static_cast<Word>(TestBit(set, k)); };
  if (fromPairs) {
    // Every such pair is joined to the pivot, whose neighbours hold `common`.
    for (const auto& [first, second] : pivotPairs) {
      const auto a = static_cast<std::size_t>(first);
      const auto b = static_cast<std::size_t>(second);
      pair(a, b, bit(next, a) & bit(common, b));
      pair(b, a, bit(next, b) & bit(common, a));
    }
  } else {
    for (int a = 0; a < nextCount; ++a) {
      const auto point = static_cast<std::size_t>(members_[static_cast<std::size_t>(a)]);
      for (const std::int16_t neighbour : lists.NeighboursOf(point)) {
        pair(point, static_cast<std::size_t>(neighbour), bit(common, static_cast<std::size_t>(neighbour)));
      }
    }
  }
  pairs_.resize(pairCount);
  touched_.resize(touchedCount);
  // Only the outside points touched can reach every point of the level or be members;
  // they join in index order.
  std::sort(touched_.begin(), touched_.end());
  bool open = true;
  for (const int outside : touched_) {
    const auto at = static_cast<std::size_t>(outside);
    if (counts[at] == nextCount) open = false;
    if (static_cast<int>(members_.size()) <= limit) members_.push_back(outside);
    counts[at] = 0;
  }
  pairsReady_ = open;
  return open;
}

void LevelMembers::Order(const Word* next, std::size_t inPlay, std::size_t width) {
  std::inplace_merge(members_.begin(), members_.begin() + static_cast<std::ptrdiff_t>(inPlay), members_.end());
  inPlay_.assign(width, Word{0});
  if (next == nullptr) {
    for (std::size_t a = 0; a < members_.size(); ++a) SetBit(inPlay_.data(), a);
    return;
  }
  // Without a branch: on a sparse graph the outside members are as many as those in play.
  for (std::size_t a = 0; a < members_.size(); ++a) {
    const auto point = static_cast<std::size_t>(members_[a]);
    SetBitIf(inPlay_.data(), a, TestBit(next, point));
  }
}

void LevelMembers::Gather(std::size_t width, bool outsiderRows, const NeighbourLists* lists, std::vector<Word>& rows,
                          std::vector<std::int16_t>& labels) {
  const std::size_t size = members_.size();
  rows.assign(width * size, Word{0});
  labels.resize(size);
  Word* mask = memberMask_.data();
  // The words that hold members, in order: each member's word is written, and kept where it
  // is the first member there (members are in index order), without a branch.
  maskWords_.resize(size);
  std::size_t wordCount = 0;
  for (std::size_t a = 0; a < size; ++a) {
    const auto point = static_cast<std::size_t>(members_[a]);
    maskWords_[wordCount] = point / kWordBits;
    wordCount += static_cast<std::size_t>(mask[point / kWordBits] == 0);
    SetBit(mask, point);
    localIndex_[point] = static_cast<int>(a);
    labels[a] = Label(members_[a]);
  }
  maskWords_.resize(wordCount);
#if defined(__x86_64__) && defined(__GNUC__)
  const bool squeeze = !portable_ && HasFastBitMoves();
#else
  const bool squeeze = false;
#endif
  if (pairsReady_) {
    pairsReady_ = false;
    for (const auto& [point, neighbour] : pairs_) {
      const int b = localIndex_[static_cast<std::size_t>(neighbour)];
      if (b < 0) continue;  // an outside point past the limit of members
      const auto a = static_cast<std::size_t>(localIndex_[static_cast<std::size_t>(point)]);
      SetBit(rows.data() + a * width, static_cast<std::size_t>(b));
      // The neighbours of an outside point in play: only these pairs hold them.
      if (outsiderRows && !TestBit(inPlay_.data(), static_cast<std::size_t>(b))) {
        SetBit(rows.data() + static_cast<std::size_t>(b) * width, a);
      }
    }
    Forget();
    return;
  }
  bool packerReady = false;  // made for the first row packed: on a sparse graph most rows look neighbours up
  for (std::size_t a = 0; a < size; ++a) {
    const bool inPlay = TestBit(inPlay_.data(), a);
    if (!inPlay && !outsiderRows) continue;
    const Word* row = Row(members_[a]);
    Word* local = rows.data() + a * width;
    const auto point = static_cast<std::size_t>(members_[a]);
    if (lists != nullptr && lists->NeighboursOf(point).size() < 2 * maskWords_.size()) {
      // Few neighbours against many words: look the neighbours up instead.
      for (const std::int16_t neighbour : lists->NeighboursOf(point)) {
        const int b = localIndex_[static_cast<std::size_t>(neighbour)];
        if (b >= 0) SetBit(local, static_cast<std::size_t>(b));
      }
    } else
#if defined(__x86_64__) && defined(__GNUC__)
    if (squeeze) {
      SqueezeRow(row, mask, maskWords_.data(), maskWords_.size(), local);
    } else
#endif
    {
      // The same packing in shifts: members are in index order, so a member's local index is
      // its rank in the mask. No branch on the row's bits, which on a level of a sparse
      // row are as likely there as not.
      if (!packerReady) {
        packer_.Reset(mask, maskWords_.data(), maskWords_.size(), !portable_);
        packerReady = true;
      }
      packer_.Pack(row, local);
    }
    if (!inPlay) {
      for (std::size_t w = 0; w < width; ++w) local[w] &= inPlay_[w];
    }
  }
  Forget();
}

void LevelMembers::Forget() {
  for (const int point : members_) {
    ClearBit(memberMask_.data(), static_cast<std::size_t>(point));
    localIndex_[static_cast<std::size_t>(point)] = -1;
  }
}

}  // namespace cliques
