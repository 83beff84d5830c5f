// The oracle of the generator tests: the matrix file text built the plain
// way, one host drand48() per pair in the documented order and one value at
// a time into a string. Small and slow on purpose; keep it obviously right.
#pragma once

#include <string>

std::string ReferenceMatrixText(int points, float p, long seed);
