// What every reader hands on: the graph as an adjacency matrix with a name for each point, or
// the problem that stopped it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "adjacency.h"

namespace tomatrix {

// The most points a matrix file can hold: its readers count points in 16 signed bits.
inline constexpr int kMaxPoints = 32767;

struct Graph {
  Adjacency matrix;
  // The name of point i + 1 at index i, for the --names file. Empty when every point's name
  // is its number (DIMACS, Matrix Market and matrix files), so nothing is kept for them.
  std::vector<std::string> names;
};

// Why an input was refused: the line it concerns (1 for the first line, 0 where no line
// applies) and what is wrong, as the message shows it after "INPUT:LINE: ".
struct Problem {
  std::uint64_t line = 0;
  std::string what;
};

using ReadResult = std::variant<Graph, Problem>;

// The problems that every format shares, in the same words.
Problem TooManyPoints(std::uint64_t points, std::uint64_t line = 0);
Problem NoPoints(std::uint64_t line = 0);
Problem ReadFailed(int error);

// `text` in single quotes for a message: bytes other than printable ASCII as \xHH, and cut
// after 40 bytes with "..." so a line of binary junk stays a short message.
std::string Quoted(std::string_view text);

}  // namespace tomatrix
