/*
 * Builds an adjacency matrix from Matrix Market text, one line at a time. ReadMatrixMarket takes
 * the banner, then the size line, and only then allocates the matrix and passes it to
 * ReadCoordinates or ReadArray, which go on with the same LineReader. Both judge values through
 * IsZero and connect the two indices of whatever is not zero. The first problem ends the reading;
 * its line is 0 when the input ended too early, since no single line is to blame.
 */
#include "matrix_market_reader.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace tomatrix {
namespace {

enum class Layout { coordinate, array };
enum class Field { pattern, integer, real };

struct Banner {
  Layout layout;
  Field field;
  // Matters to ReadArray alone, where it sets how many values follow and where each column starts;
  // a coordinate entry is handled the same way in both cases.
  bool symmetric;
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may have.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

// Keywords are compared in lower case, but messages quote the word as the file spells it. On
// nullopt `problem` is filled in; its line is always 1, as the caller passes the first line.
std::optional<Banner> ParseBanner(std::string_view line, Problem& problem) {
  // One slot more than the five words of a banner, so that a sixth word shows up in the count
  // instead of being dropped silently.
  std::string_view words[6];
  const std::size_t count = SplitFields(line, words, 6);
  if (count == 0 || Lowered(words[0]) != "%%matrixmarket") {
    problem = {1, "not a Matrix Market file: the first line must begin with %%MatrixMarket"};
    return std::nullopt;
  }
  if (count != 5) {
    problem = {1, "the banner must read '%%MatrixMarket matrix FORMAT FIELD SYMMETRY'"};
    return std::nullopt;
  }
  const std::string object = Lowered(words[1]);
  const std::string layout = Lowered(words[2]);
  const std::string field = Lowered(words[3]);
  const std::string symmetry = Lowered(words[4]);
  Banner banner{};
  if (object != "matrix") {
    problem = {1, "the object is " + Quoted(words[1]) + "; only a matrix is a graph"};
  } else if (layout != "coordinate" && layout != "array") {
    problem = {1, "the format is " + Quoted(words[2]) + "; tomatrix reads coordinate and array"};
  } else if (field != "pattern" && field != "integer" && field != "real") {
    problem = {1, "the field is " + Quoted(words[3]) + "; tomatrix reads pattern, integer and real"};
  } else if (symmetry != "general" && symmetry != "symmetric") {
    problem = {1, "the symmetry is " + Quoted(words[4]) + "; tomatrix reads general and symmetric"};
  } else if (layout == "array" && field == "pattern") {
    problem = {1, "an array holds values; the field pattern is for the coordinate format"};
  } else {
    banner.layout = layout == "array" ? Layout::array : Layout::coordinate;
    banner.field = field == "pattern" ? Field::pattern : field == "integer" ? Field::integer : Field::real;
    banner.symmetric = symmetry == "symmetric";
    return banner;
  }
  return std::nullopt;
}

// Whether a value is zero, judged by its digits; nullopt if it is no number of the field:
// an integer is an optional sign and digits, a real may add a fraction and an exponent.
std::optional<bool> IsZero(std::string_view text, Field field) {
  // No conversion to a floating-point type takes place, so tiny values are not rounded away:
  // 1e-999 has the digit 1 and is not zero, while -0.00e5 is. A fraction may lack digits on one
  // side, as in '.5' or '5.', but not on both.
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  bool digits = false;
  bool zero = true;
  const auto mantissa = [&] {
    for (; at < text.size() && IsDigit(text[at]); ++at) {
      digits = true;
      zero = zero && text[at] == '0';
    }
  };
  mantissa();
  if (field == Field::real) {
    if (at < text.size() && text[at] == '.') {
      ++at;
      mantissa();
    }
    // Exponent digits are skipped without touching `zero`, as they cannot make a zero mantissa
    // nonzero. At least one is required, so '1e' and '1e+' are refused.
    if (digits && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      const std::size_t exponent = at;
      while (at < text.size() && IsDigit(text[at])) ++at;
      if (at == exponent) return std::nullopt;
    }
  }
  // Leftover characters refuse the text; this is how '1.0' fails in an integer field, where
  // scanning stops at the point.
  if (!digits || at != text.size()) return std::nullopt;
  return zero;
}

// The entries of a coordinate file after its size line.
std::optional<Problem> ReadCoordinates(LineReader& lines, const Banner& banner, std::uint64_t declared,
                                       Adjacency& matrix) {
  const int points = matrix.Points();
  const std::size_t expected = banner.field == Field::pattern ? 2 : 3;
  std::uint64_t entries = 0;
  std::string_view line;
  while (lines.Next(line)) {
    // Four slots for at most three expected fields, so that a surplus field is noticed.
    std::string_view fields[4];
    const std::size_t count = SplitFields(line, fields, 4);
    // The count is tested first because fields[0] is empty on a blank line and has no character to
    // look at.
    if (count == 0 || fields[0][0] == '%') continue;
    const std::uint64_t number = lines.Number();
    if (count != expected) {
      return Problem{number, banner.field == Field::pattern ? "an entry must read 'ROW COLUMN'"
                                                            : "an entry must read 'ROW COLUMN VALUE'"};
    }
    // Entries with an explicit zero count too, as do repeated ones: the size line declares
    // entries, not connections.
    if (++entries > declared) {
      return Problem{number, "more entries than the " + std::to_string(declared) + " the size line declares"};
    }
    int index[2];
    for (int k = 0; k < 2; ++k) {
      const auto value = ParseCount(fields[k]);
      // Limits the index to 1 to points before it is narrowed to int and shifted to start at 0;
      // index 0 would otherwise become -1.
      if (!value || *value < 1 || *value > static_cast<std::uint64_t>(points)) {
        return Problem{number, std::string(k == 0 ? "row " : "column ") + Quoted(fields[k]) +
                                   " is not an index from 1 to " + std::to_string(points)};
      }
      index[k] = static_cast<int>(*value - 1);
    }
    bool zero = false;
    if (banner.field != Field::pattern) {
      const auto isZero = IsZero(fields[2], banner.field);
      if (!isZero) {
        return Problem{number, "the value " + Quoted(fields[2]) + " is not " +
                                   (banner.field == Field::integer ? "an integer" : "a real number")};
      }
      zero = *isZero;
    }
    if (!zero) matrix.Connect(index[0], index[1]);
  }
  // A failed read ends the loop just as the end of the input does, so it is ruled out before the
  // entry count is judged; otherwise it would be reported as a short file.
  if (lines.Error() != 0) return ReadFailed(lines.Error());
  if (entries < declared) {
    return Problem{0, "the file ends after " + std::to_string(entries) + " of the " + std::to_string(declared) +
                          " entries the size line declares"};
  }
  return std::nullopt;
}

// The values of an array file after its size line, column after column.
std::optional<Problem> ReadArray(LineReader& lines, const Banner& banner, Adjacency& matrix) {
  const int points = matrix.Points();
  const std::uint64_t n = static_cast<std::uint64_t>(points);
  // A symmetric array holds only the diagonal and what lies below it: for 3 points 6 values
  // instead of 9.
  const std::uint64_t declared = banner.symmetric ? n * (n + 1) / 2 : n * n;
  std::uint64_t values = 0;
  int row = 0;
  int column = 0;
  std::string_view line;
  while (lines.Next(line)) {
    // Values may be spread over lines in any way, so row and column carry on from one line to the
    // next. Only a line whose first visible character is % is a comment.
    std::size_t at = 0;
    while (at < line.size() && IsSpace(line[at])) ++at;
    if (at < line.size() && line[at] == '%') continue;
    for (;;) {
      std::string_view field;
      if (SplitFields(line.substr(at), &field, 1) == 0) break;
      // The field is a view into the line, so the distance from the line's start to the field's
      // end is where the next search begins.
      at = static_cast<std::size_t>(field.data() + field.size() - line.data());
      // Must come before Connect: after the last declared value `column` equals `points`, and one
      // more value would address a place outside the matrix.
      if (++values > declared) {
        return Problem{lines.Number(), "more values than the " + std::to_string(declared) + " of the matrix"};
      }
      const auto isZero = IsZero(field, banner.field);
      if (!isZero) {
        return Problem{lines.Number(), "the value " + Quoted(field) + " is not " +
                                           (banner.field == Field::integer ? "an integer" : "a real number")};
      }
      if (!*isZero) matrix.Connect(row, column);
      // Moves down the column, then to the next one, which in a symmetric array starts on its
      // diagonal. With 3 points the order is (0,0), (1,0), (2,0), (1,1), (2,1), (2,2).
      if (++row == points) {
        ++column;
        row = banner.symmetric ? column : 0;
      }
    }
  }
  if (lines.Error() != 0) return ReadFailed(lines.Error());
  if (values < declared) {
    return Problem{0, "the file ends after " + std::to_string(values) + " of the " + std::to_string(declared) +
                          " values of the matrix"};
  }
  return std::nullopt;
}

}  // namespace

ReadResult ReadMatrixMarket(Input& input) {
  LineReader lines(input);
  std::string_view line;
  if (!lines.Next(line)) {
    if (lines.Error() != 0) return ReadFailed(lines.Error());
    return Problem{0, "the file is empty"};
  }
  Problem problem;
  const auto banner = ParseBanner(line, problem);
  if (!banner) return problem;

  std::string_view fields[4];
  std::size_t count = 0;
  while (lines.Next(line)) {
    count = SplitFields(line, fields, 4);
    if (count != 0 && fields[0][0] != '%') break;
    // Forgets the fields of a skipped comment; if the file ended right after '% a b', its count of
    // 3 would pass for a size line.
    count = 0;
  }
  if (lines.Error() != 0) return ReadFailed(lines.Error());
  if (count == 0) return Problem{0, "the file ends before the size line"};
  const std::uint64_t sizeLine = lines.Number();
  const bool coordinate = banner->layout == Layout::coordinate;
  std::uint64_t size[3] = {0, 0, 0};  // rows, columns, entries
  // Also keeps the loop below within the three elements of `size`, since `fields` can hold four.
  bool wellFormed = count == (coordinate ? 3u : 2u);
  for (std::size_t k = 0; wellFormed && k < count; ++k) {
    const auto value = ParseCount(fields[k]);
    wellFormed = value.has_value();
    // The sizes are kept as numbers because the field views die with the next call of Next, which
    // the entry readers make.
    size[k] = value.value_or(0);
  }
  if (!wellFormed) {
    return Problem{sizeLine, coordinate ? "the size line must read 'ROWS COLUMNS ENTRIES'"
                                        : "the size line must read 'ROWS COLUMNS'"};
  }
  const std::uint64_t rows = size[0];
  if (rows != size[1]) {
    return Problem{sizeLine, "the matrix has " + std::to_string(rows) + " rows and " + std::to_string(size[1]) +
                                 " columns; an adjacency matrix is square"};
  }
  if (rows == 0) return NoPoints(sizeLine);
  // Refused before the matrix is built, so that an absurd size neither allocates memory nor gets
  // cut down by the cast to int.
  if (rows > static_cast<std::uint64_t>(kMaxPoints)) return TooManyPoints(rows, sizeLine);

  Adjacency matrix(static_cast<int>(rows));
  const std::optional<Problem> failure =
      coordinate ? ReadCoordinates(lines, *banner, size[2], matrix) : ReadArray(lines, *banner, matrix);
  if (failure) return *failure;
  return Graph{std::move(matrix), {}};
}

}  // namespace tomatrix
