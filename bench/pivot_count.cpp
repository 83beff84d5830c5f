// pivot_count: the floor of the benchmark. Counts the maximal cliques of two or more points
// of an adjacency matrix file with a plain pivoting search (the candidate set P and the
// excluded set X as bit sets over the whole graph; the pivot is the point of P or X with the
// most neighbours in P) and prints the count and nothing else. It keeps no order and writes
// no clique, so it shows what a search in any order costs at the least: the analyser, which
// must write every clique in its fixed order, is measured against it.
//
// Usage: pivot_count FILE. Exit status 0 after printing the count, 1 on an unreadable file.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Word = std::uint64_t;

// Reads the file in large blocks: the floor is timed as a whole process, like ours and the
// peer, so a slow reader would flatter us on the inputs that are mostly reading.
class Scanner {
 public:
  explicit Scanner(std::FILE* in) : in_(in), buffer_(std::size_t{1} << 20) {}

  // The next token as the format reads it: white space, an optional sign (white space may
  // follow it), then digits. Only whether a value is zero matters past the counts, so the
  // digits wrap as they may. Any non-zero element is a connection.
  bool Next(long& value) {
    int c = SkipSpace();
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      Advance();
      c = SkipSpace();
    }
    if (c < '0' || c > '9') return false;
    unsigned long v = 0;
    while (c >= '0' && c <= '9') {
      v = v * 10 + static_cast<unsigned long>(c - '0');
      Advance();
      c = Peek();
    }
    value = static_cast<long>(negative ? 0 - v : v);
    return true;
  }

 private:
  static bool IsSpace(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

  int Peek() {
    if (next_ == end_) {
      end_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
      next_ = 0;
      if (end_ == 0) return EOF;
    }
    return static_cast<unsigned char>(buffer_[next_]);
  }
  void Advance() { ++next_; }
  int SkipSpace() {
    int c = Peek();
    while (IsSpace(c)) {
      Advance();
      c = Peek();
    }
    return c;
  }

  std::FILE* in_;
  std::vector<char> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

class Counter {
 public:
  Counter(std::vector<Word> rows, int n) : rows_(std::move(rows)), n_(n), width_((static_cast<std::size_t>(n) + 63) / 64) {}

  std::uint64_t CountAll() {
    std::vector<Word> p(width_, 0);
    std::vector<Word> x(width_, 0);
    for (int v = 0; v < n_; ++v) {
      bool any = false;
      for (std::size_t w = 0; w < width_; ++w) any |= Row(v)[w] != 0;
      if (any) p[static_cast<std::size_t>(v) / 64] |= Word{1} << (v % 64);  // isolated points are no clique here
    }
    pool_.assign(width_ * 2 * static_cast<std::size_t>(n_ + 2), 0);
    Expand(p.data(), x.data(), 0);
    return count_;
  }

 private:
  const Word* Row(int v) const { return rows_.data() + static_cast<std::size_t>(v) * width_; }

  void Expand(Word* p, Word* x, int depth) {
    bool anyP = false;
    bool anyX = false;
    for (std::size_t w = 0; w < width_; ++w) {
      anyP |= p[w] != 0;
      anyX |= x[w] != 0;
    }
    if (!anyP) {
      if (!anyX && depth >= 2) ++count_;
      return;
    }
    int pivot = -1;
    int best = -1;
    for (std::size_t w = 0; w < width_; ++w) {
      for (Word bits = p[w] | x[w]; bits != 0; bits &= bits - 1) {
        const int u = static_cast<int>(w * 64) + std::countr_zero(bits);
        int degree = 0;
        for (std::size_t v = 0; v < width_; ++v) degree += std::popcount(p[v] & Row(u)[v]);
        if (degree > best) {
          best = degree;
          pivot = u;
        }
      }
    }
    Word* childP = pool_.data() + static_cast<std::size_t>(depth) * 2 * width_;
    Word* childX = childP + width_;
    const Word* pivotRow = Row(pivot);
    for (std::size_t w = 0; w < width_; ++w) {
      for (Word bits = p[w] & ~pivotRow[w]; bits != 0; bits &= bits - 1) {
        const int v = static_cast<int>(w * 64) + std::countr_zero(bits);
        const Word* row = Row(v);
        for (std::size_t k = 0; k < width_; ++k) {
          childP[k] = p[k] & row[k];
          childX[k] = x[k] & row[k];
        }
        Expand(childP, childX, depth + 1);
        p[w] &= ~(Word{1} << (v % 64));
        x[w] |= Word{1} << (v % 64);
      }
    }
  }

  std::vector<Word> rows_;
  int n_;
  std::size_t width_;
  std::vector<Word> pool_;
  std::uint64_t count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pivot_count FILE\n");
    return 1;
  }
  std::FILE* in = std::fopen(argv[1], "r");
  if (in == nullptr) {
    std::fprintf(stderr, "pivot_count: cannot read %s\n", argv[1]);
    return 1;
  }
  Scanner scanner(in);
  long n = 0;
  long again = 0;
  if (!scanner.Next(n) || !scanner.Next(again) || n != again || n < 1 || n > 32767) {
    std::fprintf(stderr, "pivot_count: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::size_t width = (static_cast<std::size_t>(n) + 63) / 64;
  std::vector<Word> rows(width * static_cast<std::size_t>(n), 0);
  for (long i = 0; i < n; ++i) {
    for (long k = 0; k < n; ++k) {
      long value = 0;
      if (!scanner.Next(value)) {
        std::fprintf(stderr, "pivot_count: cannot read %s\n", argv[1]);
        return 1;
      }
      if (value != 0 && i != k) rows[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(k) / 64] |= Word{1} << (k % 64);
    }
  }
  std::fclose(in);
  std::printf("%llu\n", static_cast<unsigned long long>(Counter(std::move(rows), static_cast<int>(n)).CountAll()));
  return 0;
}
