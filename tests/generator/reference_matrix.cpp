/*
 * Draws a symmetric 0/1 matrix from a seeded drand48() stream, row by row above the diagonal, and
 * prints it below two lines that both hold the point count.
 */
#include "reference_matrix.h"

#include <cstdlib>
#include <vector>

std::string ReferenceMatrixText(int points, float p, long seed) {
  std::vector<std::vector<char>> joined(points, std::vector<char>(points, 0));
  srand48(seed);
  for (int i = 0; i < points - 1; ++i) {
    for (int j = i + 1; j < points; ++j) {
      // Draws lie in [0, 1), so p = 1 joins every pair.
      if (drand48() < p) joined[i][j] = joined[j][i] = 1;
    }
  }
  std::string text = std::to_string(points) + "\n" + std::to_string(points) + "\n";
  for (int i = 0; i < points; ++i) {
    for (int j = 0; j < points; ++j) {
      if (j > 0) text += ' ';
      text += joined[i][j] ? '1' : '0';
    }
    text += '\n';
  }
  return text;
}
