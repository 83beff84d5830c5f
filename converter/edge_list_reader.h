// Reader of edge lists, the way SNAP and most data sets keep their graphs: one connection a
// line, named by its two points.
//
// Lines whose first field begins with # or % are comments, and blank lines are skipped.
// Fields are separated by any run of white space and commas; the first two are the points
// and further fields (weights, times) are ignored. A field that is an integer (an optional
// sign and decimal digits, within 64 signed bits) names the point of that value, so 7, 07
// and +7 are one point; any other field names a point by its text. When every point is an
// integer, points are numbered in increasing order of their values (sparse ids are packed);
// otherwise in the order they first appear. A point's name is its text, or its integer in
// plain decimal.
//
// Points are found through hash tables and the edges kept as pairs of first-appearance
// indices until the numbering is known, so a million edges take a few megabytes and a pass.
#pragma once

#include "graph.h"
#include "input.h"

namespace tomatrix {

// Reads the whole edge list. Refuses a line with a single field (with its line number), an
// input without any point, one of more than 32767 points (read to the end for their count)
// and a failed read. Throws only std::bad_alloc.
ReadResult ReadEdgeList(Input& input);

}  // namespace tomatrix
