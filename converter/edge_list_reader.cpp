#include "edge_list_reader.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tomatrix {
namespace {

bool IsSeparator(char c) { return IsSpace(c) || c == ','; }

// The value of a field that is an integer within 64 signed bits; nullopt for any other text.
std::optional<std::int64_t> ParseInteger(std::string_view field) {
  std::size_t at = 0;
  const bool negative = !field.empty() && field[0] == '-';
  if (!field.empty() && (field[0] == '-' || field[0] == '+')) at = 1;
  if (at == field.size()) return std::nullopt;
  constexpr std::uint64_t kLargestMagnitude = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  for (; at < field.size(); ++at) {
    if (!IsDigit(field[at])) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(field[at] - '0');
    if (magnitude > (kLargestMagnitude - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude == kLargestMagnitude) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Integers to first-appearance indices: open addressing on a power-of-two table, half full
// at most, so a lookup is a multiply and a probe or two.
class IntegerTable {
 public:
  IntegerTable() { Resize(1u << 10); }

  // The index kept for `key`; if there is none, keeps `next` for it and returns that.
  std::uint32_t FindOrAdd(std::uint64_t key, std::uint32_t next) {
    for (std::size_t slot = Home(key);; slot = (slot + 1) & mask_) {
      if (indices_[slot] == 0) {
        keys_[slot] = key;
        indices_[slot] = next + 1;
        if (++used_ * 2 > keys_.size()) Resize(keys_.size() * 2);
        return next;
      }
      if (keys_[slot] == key) return indices_[slot] - 1;
    }
  }

 private:
  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> shift_);
  }

  void Resize(std::size_t size) {
    std::vector<std::uint64_t> keys(size);
    std::vector<std::uint32_t> indices(size);  // index + 1, 0 for an empty slot
    keys_.swap(keys);
    indices_.swap(indices);
    mask_ = size - 1;
    shift_ = 64 - std::countr_zero(size);
    for (std::size_t old = 0; old < keys.size(); ++old) {
      if (indices[old] == 0) continue;
      std::size_t slot = Home(keys[old]);
      while (indices_[slot] != 0) slot = (slot + 1) & mask_;
      keys_[slot] = keys[old];
      indices_[slot] = indices[old];
    }
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> indices_;
  std::size_t used_ = 0;
  std::size_t mask_ = 0;
  int shift_ = 0;
};

// What a first-appearance index stands for.
struct PointKey {
  std::optional<std::int64_t> integer;
  std::string text;  // for a point that is no integer
};

// Every point met so far, by first appearance. Keys are kept for the first 32768 points only:
// beyond that the graph is refused and only its count is still wanted.
class PointIndex {
 public:
  std::uint32_t Find(std::string_view field) {
    const auto next = static_cast<std::uint32_t>(count_);
    std::uint32_t index;
    if (const auto integer = ParseInteger(field)) {
      index = integers_.FindOrAdd(static_cast<std::uint64_t>(*integer), next);
      if (index == next) Keep(PointKey{integer, {}});
    } else {
      scratch_.assign(field);
      index = texts_.try_emplace(scratch_, next).first->second;
      if (index == next) {
        allIntegers_ = false;
        Keep(PointKey{std::nullopt, scratch_});
      }
    }
    return index;
  }

  std::size_t Count() const { return count_; }
  bool AllIntegers() const { return allIntegers_; }
  const std::vector<PointKey>& Keys() const { return keys_; }

 private:
  void Keep(PointKey key) {
    if (keys_.size() <= static_cast<std::size_t>(kMaxPoints)) keys_.push_back(std::move(key));
    ++count_;
  }

  IntegerTable integers_;
  std::unordered_map<std::string, std::uint32_t> texts_;
  std::string scratch_;
  std::vector<PointKey> keys_;
  std::size_t count_ = 0;
  bool allIntegers_ = true;
};

// Point numbers (0-based) by first-appearance index: by value when every point is an
// integer, else the order of appearance itself.
std::vector<int> Numbering(const PointIndex& points) {
  std::vector<int> number(points.Count());
  std::iota(number.begin(), number.end(), 0);
  if (!points.AllIntegers()) return number;
  std::vector<int> byValue = number;
  const std::vector<PointKey>& keys = points.Keys();
  std::sort(byValue.begin(), byValue.end(), [&](int a, int b) {
    return *keys[static_cast<std::size_t>(a)].integer < *keys[static_cast<std::size_t>(b)].integer;
  });
  for (std::size_t rank = 0; rank < byValue.size(); ++rank) {
    number[static_cast<std::size_t>(byValue[rank])] = static_cast<int>(rank);
  }
  return number;
}

}  // namespace

ReadResult ReadEdgeList(Input& input) {
  LineReader lines(input);
  PointIndex points;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::string_view line;
  while (lines.Next(line)) {
    // A byte order mark, as spreadsheets put before the text they save.
    if (lines.Number() == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    std::string_view fields[2];
    const std::size_t count = SplitFields(line, fields, 2, IsSeparator);
    if (count == 0 || fields[0][0] == '#' || fields[0][0] == '%') continue;
    if (count == 1) return Problem{lines.Number(), "only one field; an edge needs two points"};
    const std::uint32_t from = points.Find(fields[0]);
    const std::uint32_t to = points.Find(fields[1]);
    if (points.Count() > static_cast<std::size_t>(kMaxPoints)) {
      // Refused in the end: the edges are of no more use, only the count is.
      std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(edges);
    } else if (from != to) {
      edges.emplace_back(from, to);
    }
  }
  if (lines.Error() != 0) return ReadFailed(lines.Error());
  if (points.Count() == 0) return NoPoints();
  if (points.Count() > static_cast<std::size_t>(kMaxPoints)) return TooManyPoints(points.Count());

  const std::vector<int> number = Numbering(points);
  Graph graph{Adjacency(static_cast<int>(points.Count())), std::vector<std::string>(points.Count())};
  for (const auto& [from, to] : edges) graph.matrix.Connect(number[from], number[to]);
  const std::vector<PointKey>& keys = points.Keys();
  for (std::size_t index = 0; index < keys.size(); ++index) {
    std::string& name = graph.names[static_cast<std::size_t>(number[index])];
    name = keys[index].integer ? std::to_string(*keys[index].integer) : keys[index].text;
  }
  return graph;
}

}  // namespace tomatrix
