// Writes the --names file: a line per point, its number, a tab and its name, so the points of
// a clique line can be read back under the names the input gave them.
//
// A name is written as it came, except that a backslash, tab, line feed or carriage return in
// it (GraphML ids and GML labels may hold them) is written as \\, \t, \n or \r: one line per
// point, two fields per line, whatever the names hold.
#pragma once

#include "graph.h"

namespace tomatrix {

// Writes the names of `graph`'s points to `fd`, their numbers where it keeps no names.
// Returns 0, or the errno of the write that failed. Does not close fd.
int WriteNamesFile(int fd, const Graph& graph);

}  // namespace tomatrix
