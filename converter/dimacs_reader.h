// Reader of DIMACS graph files (.clq, .col, .dimacs), the format of the clique and colouring
// benchmarks: comment lines "c ...", one problem line "p edge N M", then edge lines
// "e u v" with points from 1 to N.
//
// Points 1 to N all exist, those without an edge included, and keep their numbers, so a
// point's name is its number. M is read as a number but not compared with the edge lines:
// files in use count their edges in more than one way. "p col N M", as colouring files write
// it, is read like "p edge N M". Fields after the two points of an edge line (weights) are
// ignored.
#pragma once

#include "graph.h"
#include "input.h"

namespace tomatrix {

// Reads the whole file. Refuses, with the line concerned: a problem line of another shape, a
// second problem line, an edge before the problem line, an edge line without two point
// numbers from 1 to N, a line of any other kind; N of 0 or above 32767 (at the problem line,
// before any edge is read); and a file without a problem line. Throws only std::bad_alloc.
ReadResult ReadDimacs(Input& input);

}  // namespace tomatrix
