// The run sequence of `cliques`: arguments, files, reading, the report around the search,
// and the exit status of every way a run can end.
#pragma once

namespace cliques {

// Runs the whole program on the command line and returns the exit status: 0 after a complete
// report, 255 after every error it reports itself (usage, input, output, data, memory).
// Writes messages only to the standard error stream, and only while that stream is good.
int RunCliques(int argc, char** argv);

}  // namespace cliques
