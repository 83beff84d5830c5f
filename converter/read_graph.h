// One entry for every format: the reader that --from or the input's extension chose.
#pragma once

#include "formats.h"
#include "graph.h"
#include "input.h"

namespace tomatrix {

// Reads `input` as `format`; the contract is that of the format's own reader.
ReadResult ReadGraph(Format format, Input& input);

}  // namespace tomatrix
