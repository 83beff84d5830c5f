// The members of a level that the walk re-indexes into rows of its own (a compact space, or
// rows at most half as wide): the level's points in play, then the points outside it that are
// joined to all of the clique so far and touch it, as only those can extend its candidates.
//
// Finding them also settles whether the level can hold a maximal clique at all: not if one of
// those outside points is joined to every point of the level. Their rows are then gathered
// among themselves, in input order, so that the re-indexed level writes the same numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "graph.h"
#include "neighbour_lists.h"
#include "row_packer.h"

namespace cliques {

class LevelMembers {
 public:
  // For levels of the `size` points whose rows of `width` words start at `rows`; `labels`
  // gives each point's input number (null: index + 1). `portable` keeps the gathering of
  // rows to plain shifts.
  LevelMembers(const Word* rows, std::size_t width, int size, const std::int16_t* labels, bool portable);

  // Every point as a member, in play.
  void TakeAll();

  // Looks at the points of `common` outside a new level `next` (words [lo, hi) hold all of
  // it). Returns false if one of them is connected to every point of the level: then nothing
  // in it can be maximal. Lists as the members the level's points followed by the outside
  // points that touch it, unless they are more than `limit`. `common` holds neighbours of
  // `pivot`. `lists`: the graph's neighbour lists where it is sparse, else null. `counts`
  // (one per point, all zero) is lent for counting and left all zero.
  bool Scan(int pivot, const Word* common, const Word* next, std::size_t lo, std::size_t hi, int limit,
            const NeighbourLists* lists, std::vector<std::int32_t>& counts);

  // Sorts the members (the points of `next` followed by outside points) into this
  // numbering's order, which becomes the order of the re-indexed level, and marks which are
  // in play in InPlay() (`width` words). Points in play keep their relative order, so index
  // order stays input order among them; outside points fall in between, which does not
  // matter. Members end up in increasing index, so a member's local index is its rank among
  // them, which Gather's packing of rows relies on.
  void Order(const Word* next, std::size_t inPlay, std::size_t width);

  // Copies the rows of the members (ordered by Order) among themselves into rows of `width`
  // words, and their input numbers into `labels`. Points in play get whole rows; outside
  // points, which only ever meet sets of points in play, get just their bits for those, or
  // none if `outsiderRows` is false.
  void Gather(std::size_t width, bool outsiderRows, const NeighbourLists* lists, std::vector<Word>& rows,
              std::vector<std::int16_t>& labels);

  std::size_t Count() const { return members_.size(); }
  // The member at local index `a`, as a point of these rows.
  int At(std::size_t a) const { return members_[a]; }
  // The members in play, by local index (after Order).
  const std::vector<Word>& InPlay() const { return inPlay_; }

 private:
  const Word* Row(int point) const { return rows_ + static_cast<std::size_t>(point) * width_; }
  std::int16_t Label(int point) const { return labels_ != nullptr ? labels_[point] : Graph::InputNumber(point); }
  // The same as Scan on a sparse graph, from the neighbour lists.
  bool ScanByLists(int pivot, const Word* common, const Word* next, std::size_t lo, std::size_t hi, int limit,
                   const NeighbourLists& lists, std::vector<std::int32_t>& counts);
  void Forget();

  const Word* rows_;
  const std::size_t width_;
  const std::int16_t* labels_;
  const bool portable_;
  std::vector<int> members_;
  std::vector<int> localIndex_;             // a member's local index, else -1
  std::vector<std::pair<int, int>> pairs_;  // a point of a level and a neighbour among its members
  std::vector<int> touched_;                // outside points that pairs_ reach
  bool pairsReady_ = false;                 // pairs_ hold every pair that Gather needs
  std::vector<Word> memberMask_;            // all zero between levels
  std::vector<std::size_t> maskWords_;
  RowPacker packer_;                        // for maskWords_, where there is no fast bit extract
  std::vector<Word> inPlay_;
  std::vector<std::size_t> nextWords_;
};

}  // namespace cliques
