#include "graph.h"

namespace cliques {

MatrixView ReferenceMatrix;
PointList CurrentClique;
std::uint64_t CliqueCount = 0;

}  // namespace cliques
