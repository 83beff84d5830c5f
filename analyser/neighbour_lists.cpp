#include "neighbour_lists.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <iterator>
#include <new>
#include <numeric>

#include "run_on_workers.h"

namespace cliques {
namespace {

// Points are shared out among workers this many at a time.
constexpr std::size_t kChunkPoints = 64;
// Fewer neighbours than this are listed on one worker: starting threads costs more.
constexpr std::size_t kSharedFrom = std::size_t{1} << 18;

// Shares points [0, n) out among up to `workers` workers, kChunkPoints at a time: each worker
// makes its own chunk(index, first, last) with makeChunk() and calls it on the next chunk
// not yet taken, until none is left or it returns false.
template <typename MakeChunk>
void ShareChunks(std::size_t n, int workers, MakeChunk&& makeChunk) {
  const std::size_t chunks = (n + kChunkPoints - 1) / kChunkPoints;
  std::atomic<std::size_t> next{0};
  RunOnWorkers(static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(workers, 1)), chunks)), [&](int) {
    auto chunk = makeChunk();
    for (;;) {
      const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= chunks || !chunk(index, index * kChunkPoints, std::min(n, (index + 1) * kChunkPoints))) return;
    }
  });
}

// Finds every triangle once, from its point of lowest index a: for each neighbour b above a,
// b's neighbours above b are looked up among a's. False, with nothing kept, where that takes
// too many steps or the pairs would pass `limitBytes`. The points a are shared out among up
// to `workers` workers, a chunk at a time; the triangles are then taken chunk by chunk, in
// the order one worker finds them.
bool ListJoinedPairs(int size, std::size_t limitBytes, NeighbourLists& lists, int workers) {
  const auto n = static_cast<std::size_t>(size);
  // How many of each point's neighbours, at the end of its (increasing) list, lie above it.
  std::vector<std::size_t> aboveCount(n);
  for (std::size_t point = 0; point < n; ++point) {
    const auto list = lists.NeighboursOf(point);
    aboveCount[point] = static_cast<std::size_t>(list.end() - std::upper_bound(list.begin(), list.end(), static_cast<std::int16_t>(point)));
  }
  // A step for each pair of a point's neighbours, one below and one above it: kept within
  // about the cost of reading the matrix, whatever the graph, by giving up at once past it.
  std::uint64_t steps = 0;
  for (std::size_t point = 0; point < n; ++point) {
    steps += static_cast<std::uint64_t>(lists.NeighboursOf(point).size() - aboveCount[point]) * aboveCount[point];
  }
  if (steps > static_cast<std::uint64_t>(n) * n / 2) return false;
  // The neighbours above each point, packed: they are read in random order, and whole cache
  // lines of them go further than the tails of the full lists.
  std::vector<std::size_t> upStart(n + 1);
  std::vector<std::int16_t> upList;
  upList.reserve(lists.neighbours.size() / 2);
  for (std::size_t point = 0; point < n; ++point) {
    upStart[point] = upList.size();
    const auto list = lists.NeighboursOf(point);
    upList.insert(upList.end(), list.end() - static_cast<std::ptrdiff_t>(aboveCount[point]), list.end());
  }
  upStart[n] = upList.size();
  const std::int16_t* up = upList.data();
  constexpr std::size_t kPairBytes = sizeof(std::array<std::int16_t, 2>);
  const std::size_t limit = limitBytes / (3 * kPairBytes);  // triangles
  std::vector<std::vector<std::array<std::int16_t, 3>>> found((n + kChunkPoints - 1) / kChunkPoints);
  std::atomic<std::size_t> total{0};
  std::atomic<bool> tooMany{false};
  ShareChunks(n, workers, [&] {
    return [&, joined = std::vector<std::int16_t>(n),     // the points above b joined to a
            markA = std::vector<std::uint8_t>(n, 0)](     // a's neighbours above it: a byte each, one load to test
               std::size_t chunk, std::size_t first, std::size_t last) mutable {
      if (tooMany.load(std::memory_order_relaxed)) return false;
      std::vector<std::array<std::int16_t, 3>>& triangles = found[chunk];
      for (std::size_t a = first; a < last; ++a) {
        const std::size_t end = upStart[a + 1];
        const std::size_t before = triangles.size();
        for (std::size_t i = upStart[a]; i < end; ++i) markA[static_cast<std::size_t>(up[i])] = 1;
        for (std::size_t i = upStart[a]; i < end; ++i) {
          // The lists of the next few neighbours are fetched while this one is read.
          if (i + 3 < end) {
            const std::int16_t* ahead = up + upStart[static_cast<std::size_t>(up[i + 3])];
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 32);
          }
          const auto b = static_cast<std::size_t>(up[i]);
          // Without a branch: the joined points are rare, and the loop keeps to registers.
          std::size_t hits = 0;
          for (const std::int16_t* c = up + upStart[b]; c != up + upStart[b + 1]; ++c) {
            joined[hits] = *c;
            hits += markA[static_cast<std::size_t>(*c)];
          }
          for (std::size_t k = 0; k < hits; ++k) triangles.push_back({static_cast<std::int16_t>(a), static_cast<std::int16_t>(b), joined[k]});
        }
        for (std::size_t i = upStart[a]; i < end; ++i) markA[static_cast<std::size_t>(up[i])] = 0;
        // Counted once a point, where the workers meet: past the limit, all of them give up.
        const std::size_t added = triangles.size() - before;
        if (added > 0 && total.fetch_add(added, std::memory_order_relaxed) + added > limit) {
          tooMany.store(true, std::memory_order_relaxed);
          return false;
        }
      }
      return true;
    };
  });
  if (tooMany.load()) return false;
  std::vector<std::size_t> count(n + 1, 0);
  for (const auto& triangles : found) {
    for (const auto& [a, b, c] : triangles) {
      ++count[static_cast<std::size_t>(a)];
      ++count[static_cast<std::size_t>(b)];
      ++count[static_cast<std::size_t>(c)];
    }
  }
  lists.pairStart.assign(n + 1, 0);
  std::partial_sum(count.begin(), count.end() - 1, lists.pairStart.begin() + 1);
  lists.pairs.resize(lists.pairStart[n]);
  std::vector<std::size_t> at(lists.pairStart.begin(), lists.pairStart.end() - 1);
  for (const auto& triangles : found) {
    for (const auto& [a, b, c] : triangles) {
      lists.pairs[at[static_cast<std::size_t>(a)]++] = {b, c};
      lists.pairs[at[static_cast<std::size_t>(b)]++] = {a, c};
      lists.pairs[at[static_cast<std::size_t>(c)]++] = {a, b};
    }
  }
  return true;
}

// Writes the list of the point whose row of `width` words is `row` at `out`. A sparse row's
// words hold a few points each, as likely none as one: each word's first kFew are written
// whatever its count, past the end when fewer, where the next word's overwrite them. The
// branch is then on words of more than kFew points, which are rare. Where `exact`, nothing
// is written past the list's end: the next list is another worker's.
constexpr int kFew = 4;
constexpr Word kTopBit = Word{1} << (kWordBits - 1);
void ListRow(const Word* row, std::size_t width, std::int16_t* out, bool exact) {
  std::size_t at = 0;
  for (std::size_t w = 0; w < width; ++w) {
    Word bits = row[w];
    const auto base = static_cast<int>(w) * kWordBits;
    if (exact) {
      for (; bits != 0; bits &= bits - 1) out[at++] = static_cast<std::int16_t>(base + std::countr_zero(bits));
      continue;
    }
    const auto count = static_cast<std::size_t>(std::popcount(bits));
    for (int k = 0; k < kFew; ++k) {
      // The top bit keeps the count of zeros defined on an empty word, so that the build's
      // processor level (without a zero-count instruction) needs no branch for it; what an
      // empty word writes is overwritten anyway.
      out[at + static_cast<std::size_t>(k)] = static_cast<std::int16_t>(base + std::countr_zero(bits | kTopBit));
      bits &= bits - 1;
    }
    for (std::size_t k = kFew; bits != 0; ++k, bits &= bits - 1) {
      out[at + k] = static_cast<std::int16_t>(base + std::countr_zero(bits));
    }
    at += count;
  }
}

}  // namespace

std::shared_ptr<const NeighbourLists> ListNeighboursIfSparse(const Word* rows, std::size_t width, int size,
                                                             const std::vector<std::int16_t>& degrees, int workers) {
  std::size_t total = 0;
  for (const std::int16_t degree : degrees) total += static_cast<std::size_t>(degree);
  const std::size_t half = static_cast<std::size_t>(size) * width * sizeof(Word) / 2;
  if (total == 0 || total * sizeof(std::int16_t) > half) return nullptr;
  auto lists = std::make_shared<NeighbourLists>();
  const auto n = static_cast<std::size_t>(size);
  lists->start.assign(n + 1, 0);
  for (std::size_t point = 0; point < n; ++point) lists->start[point + 1] = lists->start[point] + static_cast<std::size_t>(degrees[point]);
  lists->neighbours.resize(total + kFew);
  // On a small graph, starting threads would cost more than the lists.
  const int sharing = total >= kSharedFrom ? workers : 1;
  ShareChunks(n, sharing, [&] {
    return [&](std::size_t, std::size_t first, std::size_t last) {
      for (std::size_t point = first; point < last; ++point) {
        // The last list of a chunk ends where another worker's begin; the very last has room.
        ListRow(rows + point * width, width, lists->neighbours.data() + lists->start[point], point + 1 == last && last != n);
      }
      return true;
    };
  });
  // The pairs only save time: where memory runs short for them, the search goes on without.
  try {
    ListJoinedPairs(size, half, *lists, sharing);
  } catch (const std::bad_alloc&) {
    std::vector<std::size_t>().swap(lists->pairStart);
    std::vector<std::array<std::int16_t, 2>>().swap(lists->pairs);
  }
  return lists;
}

}  // namespace cliques
