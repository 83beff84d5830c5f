// The report file: opened at the start of the run, emptied, and written in report order.
//
// Emptying a large file that is there already, say the report of the last run, takes the
// kernel a good part of a second, and a file system may write a file that was emptied and
// written again out whole when it is closed (so that a crash cannot leave it empty), again on
// the run's own time and slower than bit by bit. So the kernel is told to start writing out
// such a file every few MiB as the report goes on, and little is left for the close. With
// several workers, a helper thread does that, and first empties the file while the input is
// read and the search starts. Text written before the file is empty is held (a few MiB at
// most, then writes wait), so that the search can start its workers meanwhile. The report
// text is the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cliques {

class ReportFile {
 public:
  // No file: everything written is discarded.
  ReportFile();
  // A file open for writing, written as it is; closed by Close or the destructor.
  explicit ReportFile(int fd);
  ReportFile(ReportFile&& other) noexcept;
  ReportFile& operator=(ReportFile&& other) noexcept;
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();

  // Opens `path` for writing, creating it (mode 0664 before the umask) or emptying it; with
  // `helper`, a file with text in it is emptied by a helper thread (here if no thread can be
  // started). False if the file cannot be opened; this object is then unchanged.
  bool Open(const char* path, bool helper);

  // Writes all of [data, data + size) after what was written before; false on any failure,
  // emptying the file included. Without a file, true.
  bool Write(const char* data, std::size_t size);
  // Waits until the file is empty and writes the held text; false if the file could not be
  // emptied or a write failed.
  bool Ready();
  // Ends the helper and closes the file; false if the close or the emptying failed.
  bool Close();

 private:
  struct Helper;
  static void* RunHelper(void* helper);
  void Swap(ReportFile& other) noexcept;
  // Starts the helper on `fd` and takes the file over; false if no helper could be started.
  bool StartHelper(int fd);
  // Keeps the text for later if the file is still being emptied and there is room.
  bool Hold(const char* data, std::size_t size);
  // Waits until the helper has emptied the file and writes the held text; false on failure.
  bool Settle();
  // Counts `size` more bytes written, and every few MiB starts their writing-out (through the
  // helper where there is one).
  void Advance(std::size_t size);

  int fd_ = -1;
  std::unique_ptr<Helper> helper_;
  bool ready_ = true;  // the file is empty (or never needed emptying): writes may go ahead
  bool writeOut_ = false;  // the text is to be written out as it goes: the file was emptied
  bool broken_ = false;  // a write failed
  // Written while the file was not yet empty. Taken with malloc: a failure to get it is no
  // failure of the run, and must not spend the memory the run keeps for that.
  struct FreeBytes {
    void operator()(char* bytes) const;
  };
  std::unique_ptr<char[], FreeBytes> held_;
  std::size_t heldBytes_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t told_ = 0;
};

}  // namespace cliques
