#include "oracle.h"

#include <algorithm>
#include <list>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>

namespace oracle {
namespace {

void RequireAdjacency(const Adjacency& graph, const char* caller) {
  const std::size_t n = graph.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (graph[i].size() != n) {
      throw std::invalid_argument(std::string(caller) + ": matrix is not square");
    }
    if (graph[i][i]) {
      throw std::invalid_argument(std::string(caller) + ": point connected to itself");
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < n; ++k) {
      if (graph[i][k] != graph[k][i]) {
        throw std::invalid_argument(std::string(caller) + ": matrix is not symmetric");
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// The elimination search, kept in the shape of the analyser's own data: one Graph per
// level with both index maps, degrees that only fall, and the current path as a list with
// the newest pivot at the front. Field and step names follow the analyser's so that the
// two can be read side by side.

struct Graph {
  int pointCount = 0;
  std::vector<std::vector<bool>> connections;
  std::vector<int> degrees;          // 0 = out of play
  std::map<int, int> inputNumber;    // local index -> input number
  std::map<int, int> localIndex;     // input number -> local index
};

int CountSetBits(const std::vector<bool>& row) {
  return static_cast<int>(std::count(row.begin(), row.end(), true));
}

class Search {
 public:
  explicit Search(const Adjacency& reference) : reference_(reference) {}

  std::vector<Clique> Run() {
    Graph top;
    top.pointCount = static_cast<int>(reference_.size());
    top.connections = reference_;
    for (int i = 0; i < top.pointCount; ++i) {
      top.inputNumber[i] = i + 1;
      top.localIndex[i + 1] = i;
      top.degrees.push_back(CountSetBits(top.connections[i]));
    }
    SearchCliques(top);
    return std::move(lines_);
  }

 private:
  void SearchCliques(Graph& g) {
    const int n = g.pointCount;

    // Entry candidates: points of a subgraph with no neighbour in it. Skipped at the top
    // level, which is why an isolated input point never shows up.
    if (!currentClique_.empty()) {
      for (int i = 0; i < n; ++i) {
        if (g.degrees[i] == 0) {
          currentClique_.push_front(g.inputNumber.at(i));
          WriteIfMaximal(currentClique_);
          currentClique_.pop_front();
        }
      }
    }

    for (;;) {
      // Complete remainder: every live point has the same degree a and there are a + 1.
      int a = 0;
      for (int i = 0; i < n; ++i) {
        if (g.degrees[i] != 0) {
          a = g.degrees[i];
          break;
        }
      }
      int j = 0;
      bool allDegreeA = true;
      for (int i = 0; i < n; ++i) {
        if (g.degrees[i] != 0) {
          ++j;
          if (g.degrees[i] != a) allDegreeA = false;
        }
      }
      if (allDegreeA && j == a + 1) {
        int pushed = 0;
        for (int i = 0; i < n; ++i) {
          if (g.degrees[i] == a) {
            currentClique_.push_front(g.inputNumber.at(i));
            g.degrees[i] = 0;
            ++pushed;
          }
        }
        WriteIfMaximal(currentClique_);
        for (int k = 0; k < pushed; ++k) currentClique_.pop_front();
      }

      // End of the level.
      if (std::none_of(g.degrees.begin(), g.degrees.end(), [](int d) { return d != 0; })) {
        return;
      }

      // Pivot: scanning downwards with >= leaves the lowest index among the largest degrees.
      int pivot = -1;
      int best = 0;
      for (int i = n - 1; i >= 0; --i) {
        if (g.degrees[i] >= best) {
          pivot = i;
          best = g.degrees[i];
        }
      }

      // Subgraph of the pivot's live neighbours, in increasing local index.
      Graph s;
      int taken = 0;
      for (int i = 0; i < n; ++i) {
        if (!g.connections[i][pivot] || g.degrees[i] == 0) continue;
        s.localIndex[g.inputNumber.at(i)] = taken;
        s.inputNumber[taken] = g.inputNumber.at(i);
        std::vector<bool> row;
        for (int k = 0; k < n; ++k) {
          if (g.connections[pivot][k] && g.degrees[k] != 0) row.push_back(g.connections[i][k]);
        }
        s.connections.push_back(std::move(row));
        ++taken;
      }
      s.pointCount = taken;

      // Retire the pivot.
      for (int i = 0; i < n; ++i) {
        if (g.connections[i][pivot] && g.degrees[i] != 0) --g.degrees[i];
      }
      g.degrees[pivot] = 0;

      for (int t = 0; t < s.pointCount; ++t) s.degrees.push_back(CountSetBits(s.connections[t]));

      // Retire the neighbours the pivot covers. Lowering is deferred to the end of the pass
      // so that every comparison sees the degrees as the pivot's retirement left them.
      std::list<int> pending;
      for (int t = 0; t < s.pointCount; ++t) {
        const int u = g.localIndex.at(s.inputNumber.at(t));
        if (s.degrees[t] != g.degrees[u]) continue;
        g.degrees[u] = 0;
        for (int w = 0; w < n; ++w) {
          if (g.connections[u][w] && g.degrees[w] != 0) pending.push_front(w);
        }
      }
      for (int w : pending) {
        if (g.degrees[w] != 0) --g.degrees[w];
      }

      currentClique_.push_front(g.inputNumber.at(pivot));
      SearchCliques(s);
      currentClique_.pop_front();
    }
  }

  // Keeps the candidate only if no point outside it is connected to all of its points.
  void WriteIfMaximal(std::list<int> candidate) {
    const int m = static_cast<int>(candidate.size());
    const int pointTotal = static_cast<int>(reference_.size());
    std::vector<bool> outside(pointTotal, true);
    for (int p : candidate) outside[p - 1] = false;
    for (int k = 0; k < pointTotal; ++k) {
      if (!outside[k]) continue;
      int count = 0;
      for (int p : candidate) {
        if (reference_[p - 1][k]) ++count;
      }
      if (count == m) return;
    }
    candidate.sort();
    lines_.emplace_back(candidate.begin(), candidate.end());
  }

  const Adjacency& reference_;
  std::list<int> currentClique_;  // newest pivot first
  std::vector<Clique> lines_;
};

// ---------------------------------------------------------------------------------------

void BronKerbosch(const Adjacency& graph, Clique& chosen, std::vector<int> candidates,
                  std::vector<int> excluded, std::vector<Clique>& found) {
  if (candidates.empty() && excluded.empty()) {
    if (chosen.size() >= 2) found.push_back(chosen);
    return;
  }
  while (!candidates.empty()) {
    const int v = candidates.front();
    std::vector<int> nextCandidates;
    std::vector<int> nextExcluded;
    for (int w : candidates) {
      if (graph[v][w]) nextCandidates.push_back(w);
    }
    for (int w : excluded) {
      if (graph[v][w]) nextExcluded.push_back(w);
    }
    chosen.push_back(v + 1);
    BronKerbosch(graph, chosen, std::move(nextCandidates), std::move(nextExcluded), found);
    chosen.pop_back();
    candidates.erase(candidates.begin());
    excluded.push_back(v);
  }
}

// ---------------------------------------------------------------------------------------

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class TokenReader {
 public:
  explicit TokenReader(std::string_view text) : text_(text) {}

  // The raw 64-bit value of the next token; the caller narrows it to its width.
  std::optional<std::uint64_t> Next() {
    SkipWhiteSpace();
    bool negative = false;
    if (position_ < text_.size() && (text_[position_] == '+' || text_[position_] == '-')) {
      negative = text_[position_] == '-';
      ++position_;
      SkipWhiteSpace();
    }
    if (position_ >= text_.size() || !IsDigit(text_[position_])) return std::nullopt;
    std::uint64_t value = 0;
    while (position_ < text_.size() && IsDigit(text_[position_])) {
      value = value * 10 + static_cast<std::uint64_t>(text_[position_] - '0');
      ++position_;
    }
    return negative ? std::uint64_t{0} - value : value;
  }

 private:
  void SkipWhiteSpace() {
    while (position_ < text_.size() && IsWhiteSpace(text_[position_])) ++position_;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

std::vector<Clique> ReferenceSearch(const Adjacency& graph) {
  RequireAdjacency(graph, "ReferenceSearch");
  return Search(graph).Run();
}

std::vector<Clique> BruteForceMaximalCliques(const Adjacency& graph) {
  RequireAdjacency(graph, "BruteForceMaximalCliques");
  std::vector<int> everyPoint;
  for (int i = 0; i < static_cast<int>(graph.size()); ++i) everyPoint.push_back(i);
  Clique chosen;
  std::vector<Clique> found;
  BronKerbosch(graph, chosen, std::move(everyPoint), {}, found);
  for (Clique& clique : found) std::sort(clique.begin(), clique.end());
  std::sort(found.begin(), found.end());
  return found;
}

Adjacency RandomGraph(int n, double p, std::uint64_t seed) {
  if (n < 0) throw std::invalid_argument("RandomGraph: negative point count");
  std::mt19937_64 engine(seed);
  Adjacency graph(n, std::vector<bool>(n, false));
  for (int i = 0; i < n; ++i) {
    for (int k = i + 1; k < n; ++k) {
      // The top 53 bits as a double in [0, 1): exact, and the same on every library.
      const double draw = static_cast<double>(engine() >> 11) * 0x1.0p-53;
      if (draw < p) graph[i][k] = graph[k][i] = true;
    }
  }
  return graph;
}

std::optional<Adjacency> ReferenceParse(std::string_view text) {
  TokenReader reader(text);

  const std::optional<std::uint64_t> first = reader.Next();
  if (!first) return std::nullopt;
  const std::optional<std::uint64_t> second = reader.Next();
  if (!second) return std::nullopt;

  const auto pointCount = static_cast<std::int16_t>(static_cast<std::uint16_t>(*first));
  const auto secondCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(*second));
  if (std::int32_t{pointCount} != secondCount) return std::nullopt;
  // A negative pair passes the comparison above but describes no graph.
  if (pointCount <= 0) return std::nullopt;

  // Rows are built as their elements arrive, so a header that claims many points costs
  // nothing until the elements are there.
  const int n = pointCount;
  Adjacency graph;
  for (int r = 0; r < n; ++r) {
    std::vector<bool> row;
    for (int k = 0; k < n; ++k) {
      const std::optional<std::uint64_t> element = reader.Next();
      if (!element) return std::nullopt;
      row.push_back(*element != 0);
    }
    graph.push_back(std::move(row));
  }

  for (int r = 0; r < n; ++r) {
    for (int k = 0; k < n; ++k) {
      if (r == k ? graph[r][k] : graph[r][k] != graph[k][r]) return std::nullopt;
    }
  }
  return graph;
}

std::string FormatMatrix(const Adjacency& graph) {
  const std::string count = std::to_string(graph.size());
  std::string text = count + "\n" + count + "\n";
  for (const std::vector<bool>& row : graph) {
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k != 0) text += ' ';
      text += row[k] ? '1' : '0';
    }
    text += '\n';
  }
  return text;
}

}  // namespace oracle
