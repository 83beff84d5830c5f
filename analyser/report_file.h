// The report file: opened at the start of the run, emptied, and written in report order.
//
// Emptying a large file that is there already, say the report of the last run, takes the
// kernel a good part of a second, and a file system may write a file that was emptied and
// then written again out whole when it is closed (so that a crash cannot leave it empty), on
// the run's own time. So an old report is not emptied but cut to its first byte, the first
// byte of the report too (other old text is emptied, as that byte would show old text in a
// killed run): the file holds a start of the report throughout, and the report's text
// replaces that byte as it is written. A run that writes nothing empties the file at the
// close. With several workers, a helper thread cuts the file while the input is
// read and the search starts; text written before that is done is held (a few MiB at most,
// then writes wait), so that the search can start its workers meanwhile. The report text is
// the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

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

  // Opens `path` for writing, creating it (mode 0664 before the umask) or emptying it: a file
  // whose text starts with `lead`, the first byte of the text to be written, is cut to that
  // byte, other old text emptied (by a helper thread with `helper`, here if no thread can be
  // started). False if the file cannot be opened; this object is then unchanged.
  bool Open(const char* path, bool helper, char lead);

  // Writes all of [data, data + size) after what was written before; false on any failure,
  // emptying the file included. Without a file, true.
  bool Write(const char* data, std::size_t size);
  // The same for pieces of text that follow one another, written in as few calls as can be.
  struct Piece {
    const char* data;
    std::size_t size;
  };
  bool WriteGathered(std::span<const Piece> pieces);
  // Waits until the file is emptied and writes the held text; false if the file could not be
  // emptied or a write failed.
  bool Ready();
  // Ends the helper and closes the file, empty if nothing was written; false if the close or
  // the emptying failed.
  bool Close();

  // What became of an old file's text: cut to the lead byte, emptied, or neither.
  enum class Cut { kToLead, kEmptied, kFailed };

 private:
  struct Helper;
  static void* RunHelper(void* helper);
  void Swap(ReportFile& other) noexcept;
  // Starts the helper on `fd` and takes the file over; false if no helper could be started.
  // `leadFirst`: the old text starts with `lead`, and is cut to it rather than emptied.
  bool StartHelper(int fd, char lead, bool leadFirst);
  // Keeps the text for later if the file is still being emptied and there is room.
  bool Hold(const char* data, std::size_t size);
  // Writes the text at the file's end, once it is emptied; false on failure.
  bool WriteOut(const char* data, std::size_t size);
  // Takes blocks for the next `size` bytes ahead of time, where the file system keeps them;
  // Release gives back those taken past the end of the text.
  void Reserve(std::size_t size);
  void Release();
  // Waits until the helper has emptied the file, ends it and writes the held text; false on
  // failure.
  bool Settle();

  int fd_ = -1;
  std::unique_ptr<Helper> helper_;
  bool ready_ = true;  // the file is emptied (or never needed it): writes may go ahead
  bool lead_ = false;  // the file was cut to the lead byte, and nothing has been written since
  bool broken_ = false;  // a write failed
  // Written while the file was not yet empty. Taken with malloc: a failure to get it is no
  // failure of the run, and must not spend the memory the run keeps for that.
  struct FreeBytes {
    void operator()(char* bytes) const;
  };
  std::unique_ptr<char[], FreeBytes> held_;
  std::size_t heldBytes_ = 0;
  bool reserving_ = false;         // blocks are taken ahead of the text
  std::uint64_t at_ = 0;           // the file offset of the next byte written, while reserving
  std::uint64_t reservedTo_ = 0;   // blocks are taken up to here
};

}  // namespace cliques
