// The matrix read from bytes that are all at hand (a mapped file, or memory), split into
// blocks that every worker decodes at once.
//
// Rows in the conventional layout sit at a fixed stride from the first one, so each block
// of whole rows is decoded straight into its rows. Any other layout is read in two passes
// over blocks of bytes: each block starts at the first token that begins in it and counts
// its tokens (checking the white space and signs between them); a prefix sum of the counts
// then says which element each block's first token is, and the second pass sets the bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "graph.h"

namespace cliques {

struct ReadTuning {
  int workers = 1;
  // Bytes per block: large enough that handing out a block costs little next to decoding
  // it, small enough that the blocks of all workers at once stay a small part of memory.
  std::size_t blockBytes = std::size_t{4} << 20;
  // Regular files smaller than this are streamed: mapping them gains nothing.
  std::size_t smallestMapped = std::size_t{64} << 10;
};

// Called with (offset, length) of each range of the bytes the reader is done with for now.
using ReleaseBytes = std::function<void(std::size_t offset, std::size_t length)>;

// Reads and checks the whole matrix in `bytes` and fills the empty `graph` and
// `ReferenceMatrix` as ReadMatrix does from a stream of the same bytes: the same verdict and
// the same graph. Past the last element nothing is read but the rest of the blocks that the
// workers have in hand when it is found, and nothing there changes the verdict.
// Memory grows with what the bytes can hold, never with the declared N alone. `release`, if
// given, hears of the ranges done with. Throws only std::bad_alloc.
std::int16_t ReadMatrixBytes(Graph& graph, std::string_view bytes, const ReadTuning& tuning,
                             const ReleaseBytes& release = {});

}  // namespace cliques
