// Where a converted file goes: complete, or not at all.
//
// A file is written under a temporary name in the directory it is to live in and renamed onto
// its name only once every write and the close have succeeded, so OUTPUT is either the file
// it was before or the whole new one, never a part. On any failure the temporary file is
// removed, also when the run is ended by SIGHUP, SIGINT or SIGTERM: a handler removes the
// temporary files still open, then lets the signal take its course. A symbolic link to a
// file is followed, so the link stays and its target is replaced; the new file takes the
// permission bits of the file it replaces, or rw-rw-r-- less the creation mask for a new one.
// Standard output ("-") and an existing device or FIFO cannot be renamed onto and are
// written directly.
#pragma once

#include <optional>
#include <string>

namespace tomatrix {

class OutputFile {
 public:
  // Opens the output for `path`: standard output for "-" (EBADF if it was closed when the run
  // began), the file itself for a device or FIFO, else a new temporary file beside the file
  // `path` names. On failure, nullopt, and `error` says why.
  static std::optional<OutputFile> Create(const std::string& path, bool standardOutputOpen, std::string& error);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  int Descriptor() const { return fd_; }

  // Closes the file, checking the close, and renames a temporary file onto its destination.
  // False, with `error` saying why, if either failed; a temporary file is then removed.
  bool Commit(std::string& error);

 private:
  OutputFile(int fd, std::string temporary, std::string destination, int slot)
      : fd_(fd), temporary_(std::move(temporary)), destination_(std::move(destination)), slot_(slot) {}
  void Discard();

  int fd_;
  std::string temporary_;    // empty when writing directly
  std::string destination_;  // what the temporary file becomes
  int slot_;                 // its place among the files the signal handler removes, or -1
};

// True if `path` names the regular file open as `inputFd`, by whatever path: a hard link, a
// symbolic link, another spelling. Replacing it would lose the input.
bool IsSameFile(int inputFd, const std::string& path);

// True if the two output paths would end up as one file: both standard output, the same
// existing regular file, or the same place once "." and ".." and links are resolved.
bool IsSameDestination(const std::string& first, const std::string& second);

}  // namespace tomatrix
