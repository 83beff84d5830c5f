/*
 * Passes the input to the one reader for its format and returns that reader's result unchanged.
 */
#include "read_graph.h"

#include "dimacs_reader.h"
#include "edge_list_reader.h"
#include "igraph_reader.h"
#include "matrix_file_reader.h"
#include "matrix_market_reader.h"

namespace tomatrix {

ReadResult ReadGraph(Format format, Input& input) {
  switch (format) {
    case Format::edgeList:
      return ReadEdgeList(input);
    case Format::dimacs:
      return ReadDimacs(input);
    case Format::matrixMarket:
      return ReadMatrixMarket(input);
    case Format::matrix:
      return ReadMatrixFile(input);
    case Format::pajek:
    case Format::graphml:
    case Format::gml:
      // These three share a reader, so it needs the format too.
      return ReadWithIgraph(format, input);
  }
  // Without a default label above, compilers can warn about an enumerator that has no case.
  return Problem{0, "unknown format"};
}

}  // namespace tomatrix
