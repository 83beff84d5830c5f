// Readers of Pajek (.net, .paj), GraphML (.graphml) and GML (.gml) files, through igraph's C
// readers: these formats have grammars of their own (quoted labels, nested lists, XML), and
// those readers know them.
//
// Points are the file's vertices in its order. A Pajek vertex is named by its label, or by its
// number where it has none; a GML node by its label, or its id where it has none; a GraphML
// node by its id. Arcs and edges alike join their two ends.
//
// igraph reports errors and warnings through handlers that are global to the process; the
// reader sets its own for the length of one call, keeps the first error's text and turns it
// into a problem with the line it names, and restores what was there.
#pragma once

#include "formats.h"
#include "graph.h"
#include "input.h"

namespace tomatrix {

// Reads the whole input in `format` (pajek, graphml or gml). Refuses what igraph refuses, with
// igraph's reason and, where it names one, the line; a graph without points or with more
// than 32767 (a Pajek file at its *Vertices line, before igraph makes room for them); and a
// failed read. Throws std::bad_alloc when either side runs out of memory.
ReadResult ReadWithIgraph(Format format, Input& input);

}  // namespace tomatrix
