/*
 * Reads the graph in one pass, with the matrix itself as the parser's state: it is empty until the
 * problem line gives its size, and edge lines then go straight into it. The first line that breaks
 * the format ends the read with a Problem that carries its number.
 */
#include "dimacs_reader.h"

#include <optional>
#include <string>

namespace tomatrix {
namespace {

// Point number `field` of an edge line as a 0-based index, or the problem with it.
std::optional<int> PointOf(std::string_view field, int points, std::uint64_t line, Problem& problem) {
  // The range is checked in 64 bits before the cast to int. With 5 points, field '5' gives index
  // 4, while '0' and '6' are refused.
  const auto number = ParseCount(field);
  if (!number) {
    problem = {line, Quoted(field) + " is not a point number"};
  } else if (*number < 1 || *number > static_cast<std::uint64_t>(points)) {
    problem = {line, "point " + std::to_string(*number) + " is out of range (the graph has points 1 to " +
                         std::to_string(points) + ")"};
  } else {
    return static_cast<int>(*number - 1);
  }
  return std::nullopt;
}

}  // namespace

ReadResult ReadDimacs(Input& input) {
  LineReader lines(input);
  std::optional<Adjacency> matrix;
  std::string_view line;
  while (lines.Next(line)) {
    std::string_view fields[4];
    const std::size_t count = SplitFields(line, fields, 4);
    // The count is tested first, because a blank line has no first character to look at.
    if (count == 0 || fields[0][0] == 'c') continue;
    const std::uint64_t number = lines.Number();
    if (fields[0] == "p") {
      if (matrix) return Problem{number, "a second problem line"};
      const auto points = count == 4 && (fields[1] == "edge" || fields[1] == "col")
                              ? ParseCount(fields[2])
                              : std::nullopt;
      if (!points || !ParseCount(fields[3])) {
        return Problem{number, "the problem line must read 'p edge N M' (N points, M edges)"};
      }
      if (*points == 0) return NoPoints(number);
      // Tested before the cast and before the matrix is made, so a huge N neither overflows int
      // nor costs memory.
      if (*points > static_cast<std::uint64_t>(kMaxPoints)) return TooManyPoints(*points, number);
      matrix.emplace(static_cast<int>(*points));
    } else if (fields[0] == "e") {
      if (!matrix) return Problem{number, "an edge line before the problem line 'p edge N M'"};
      if (count < 3) return Problem{number, "an edge line must read 'e u v' (two point numbers)"};
      Problem problem;
      const auto from = PointOf(fields[1], matrix->Points(), number, problem);
      if (!from) return problem;
      const auto to = PointOf(fields[2], matrix->Points(), number, problem);
      if (!to) return problem;
      matrix->Connect(*from, *to);
    } else {
      return Problem{number, "a line of unknown kind " + Quoted(fields[0]) + "; DIMACS lines begin with c, p or e"};
    }
  }
  // A failed read also ends the loop, so this comes before the graph is accepted; otherwise part
  // of a file could pass for the whole.
  if (lines.Error() != 0) return ReadFailed(lines.Error());
  if (!matrix) return Problem{0, "no problem line 'p edge N M'"};
  return Graph{std::move(*matrix), {}};
}

}  // namespace tomatrix
