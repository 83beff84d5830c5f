// Reader of the adjacency matrix file: two counts N and N, then N × N integer tokens.
//
// The file can be 2 GB. A regular file is mapped and read by every worker at once (see
// block_reader.h). Anything else, a pipe, a FIFO, a device, is streamed: read in large
// chunks with a tokenizer written for this grammar alone, rows in the conventional layout
// ("0 1 0 ...", single blanks) decoded many bytes at a time and anything else by the general
// token rules.
#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>

#include "block_reader.h"
#include "graph.h"

namespace cliques {

// The input file, read straight from its descriptor: each request for more bytes is one
// read(), which returns what is there, so the reader stops as soon as the matrix is complete
// and never waits on a pipe for data it would not use.
class InputFile : public std::streambuf {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override { Close(); }

  // Opens `path` for reading; false if it cannot be opened.
  bool Open(const char* path);
  void Close();
  int Descriptor() const { return fd_; }

 protected:
  // At most one read() of up to `count` bytes; 0 at the end of the file. A failed read
  // throws std::ios_base::failure, as the standard file buffer does; the reader catches it.
  std::streamsize xsgetn(char* data, std::streamsize count) override;
  int_type underflow() override;

 private:
  int fd_ = -1;
  char last_ = 0;
};

// Reads and checks the whole matrix from `input` and fills the empty `graph` (point count,
// rows, degrees) and `ReferenceMatrix` (a view of the graph's rows, so the graph must outlive
// its use). Returns N (1 to 32767) on success, 0 on any failure: a count or element that
// cannot be read, counts that differ or are not positive, a connection on the diagonal, an
// asymmetric pair, or a read of the stream that failed (a directory, a device error). Reads
// nothing after the last element. Memory grows with the rows actually read, never with the
// declared N alone. The closing checks run on `workers` workers. Throws only std::bad_alloc.
std::int16_t ReadMatrix(Graph& graph, std::istream& input, int workers = 1);

// Reads the matrix from the open `file` with the same verdicts as ReadMatrix: a regular file
// of at least tuning.smallestMapped bytes is mapped and read on tuning.workers workers with
// ReadMatrixBytes; anything else, and a file that cannot be mapped, is streamed from its
// descriptor. If a mapped page cannot be read (the file shrank meanwhile, the device failed),
// the file is streamed from its start instead, which fails as a stream fails or sees what is
// left of the file. Throws only std::bad_alloc.
std::int16_t ReadMatrixFile(Graph& graph, InputFile& file, const ReadTuning& tuning);

}  // namespace cliques
