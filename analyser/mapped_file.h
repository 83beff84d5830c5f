// A regular file mapped for reading, so that the reader's workers take its bytes straight
// from the page cache instead of copying them through read().
//
// Mapped pages count as the process's own memory, so the reader lets go of each range it is
// done with. A page that cannot be brought in (the file shrank after it was mapped, or the
// device failed) would end the process with SIGBUS; while a file is mapped here, such a
// fault within the mapping is caught instead: the rest of the mapping reads as zero bytes
// and Faulted() turns true, so the caller can discard what it read and read the file again
// the ordinary way, which reports the failure as a read error or sees the shorter file.
#pragma once

#include <cstddef>
#include <string_view>

namespace cliques {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { Unmap(); }

  // Maps the first `size` bytes (size > 0) of the regular file open as `descriptor`. False if
  // it cannot be mapped, or if another MappedFile is mapped now (only one is guarded at a time).
  bool Map(int descriptor, std::size_t size);
  void Unmap();

  std::string_view Bytes() const { return {data_, size_}; }
  // Drops the pages wholly inside [offset, offset + length) from the process; they are
  // brought in again from the page cache if read once more.
  void Release(std::size_t offset, std::size_t length) const;
  // True once a page of the mapping could not be read.
  bool Faulted() const;

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace cliques
