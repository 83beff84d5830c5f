// Clique output: the buffered report writer and the maximality test of a candidate.
//
// Reports of dense graphs hold billions of lines, so text is built in a large buffer and
// handed on in big blocks, and every failure of a write, of the final flush or of the close is
// remembered so that the run can report it instead of claiming success. A writer either owns
// the report file, or, in a search on several workers, hands its full buffers to the ordered
// output (parallel_search.h), which puts them in report order.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "graph.h"
#include "report_file.h"
#include "text_buffer.h"

namespace cliques {

// Receives how far the search has come; the run uses it for a progress line on a terminal.
// Update is called often (every top-level step, every few thousand lines) and must throttle
// itself; it must never write into the report. `cliques` counts the lines of the writer that
// calls it, or of all writers where they share a sink that adds them up.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Update(std::uint64_t cliques, int pointsDone, int pointsTotal) = 0;
};

// Where a writer's full buffers go when it does not own the file.
class BufferSink {
 public:
  virtual ~BufferSink() = default;
  // Takes the first `used` bytes of `buffer` and leaves an empty buffer of the same capacity
  // in its place to fill next; may wait until the report has room for more.
  virtual void Take(TextBuffer& buffer, std::size_t used) = 0;
};

class ReportWriter {
 public:
  // Takes over an open file descriptor (closed by Finish or the destructor). -1 discards all.
  explicit ReportWriter(int fd);
  // Takes over an opened report file.
  explicit ReportWriter(ReportFile file);
  // Fills `buffer` (its whole size) and hands it to `sink` when full. `stop`, if given, is a
  // flag that stops the search as a failed write does.
  ReportWriter(BufferSink& sink, TextBuffer buffer, const std::atomic<bool>* stop);
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;
  // Hands any buffered text on and closes the file; errors here go unreported, because this
  // only runs on paths that already end the run with an error.
  ~ReportWriter();

  void Write(std::string_view text) {
    if (text.size() > buffer_.size() - used_) Drain();
    if (text.size() > buffer_.size() - used_) return WriteDirect(text);
    std::copy(text.begin(), text.end(), buffer_.data() + used_);
    used_ += text.size();
  }
  void WriteNumber(std::uint64_t value);
  // Writes "{a, b, c}" and a line feed; `points` must be ascending input numbers.
  void WriteCliqueLine(std::span<const std::int16_t> points) {
    WriteCliqueLine(points.size(), [&](auto&& put) {
      for (const std::int16_t point : points) put(point);
    });
  }
  // The same for `count` points that feed(put) hands over one by one, ascending, by calling
  // put(number): no list of them need be made first.
  template <typename Feed>
  void WriteCliqueLine(std::size_t count, Feed&& feed);
  // Clique lines written so far.
  std::uint64_t Lines() const { return lines_; }

  // Progress of the search: `done` of the `total` top-level points are out of play.
  void SetProgress(ProgressSink* sink) { progress_ = sink; }
  void TopLevelProgress(int done, int total) {
    done_ = done;
    total_ = total;
    if (progress_ != nullptr) progress_->Update(lines_, done_, total_);
  }
  // Whether less than one in `parts` of the top-level points are out of play, as last told.
  bool TopLevelAhead(int parts) const { return total_ > 0 && parts * done_ < total_; }

  // Called at every step of the search, so that a long stretch without clique lines still
  // moves the progress line; reaches the sink only every 4096th time. The steps are also
  // counted, to tell how a way of running a level is doing (form_choice.h). Kept inline even
  // in the largest search loops, where a call for each step cost more than the step's count.
  [[gnu::always_inline]] void Tick() {
    ++steps_;
    if (progress_ != nullptr && (steps_ & 0xFFFu) == 0) [[unlikely]] progress_->Update(lines_, done_, total_);
  }
  std::uint64_t Steps() const { return steps_; }

  // True once any write has failed; later writes are skipped.
  bool Failed() const { return failed_; }
  // True once any write has failed or the shared stop flag is set: the search stops.
  bool Stopped() const { return failed_ || (stop_ != nullptr && stop_->load(std::memory_order_relaxed)); }
  // Hands everything on; for a file, also closes it. True only if every write, the flush and
  // the close succeeded.
  bool Finish();
  // Writes `text` to the file at once, past the buffer (which must be empty).
  void WriteDirect(std::string_view text);

  // Hands the buffered text on now, to the file or the sink.
  void HandOn() { Drain(); }
  // Hands the buffered text, if any, to take(buffer, used) instead of the sink, which then
  // takes it along with other changes of its own; take leaves an empty buffer of the same
  // size in its place, as the sink's Take does.
  template <typename Take>
  void HandOnTo(Take&& take) {
    if (used_ == 0) return;
    take(buffer_, used_);
    used_ = 0;
  }
  // Hands what is buffered to the file, and from now on full buffers of `bufferBytes` to
  // `sink` instead (null: to the file again), with `stop` as the shared stop flag.
  void Redirect(BufferSink* sink, const std::atomic<bool>* stop, std::size_t bufferBytes) {
    Drain();
    sink_ = sink;
    stop_ = stop;
    buffer_.Remake(bufferBytes);
  }
  // Writes pieces of text to the file at once, past the buffer and the byte counts: the writer
  // thread of a search on several workers writes its chunks so. False on a failed write.
  bool WriteToFile(std::span<const ReportFile::Piece> pieces) { return file_.WriteGathered(pieces); }
  // Bytes handed to the file so far, and those in the buffer.
  std::uint64_t Written() const { return written_; }
  std::size_t Buffered() const { return used_; }
  // Forgets what is buffered, unwritten.
  void DropBuffered() { used_ = 0; }
  // Counts `bytes` written to the file past this writer.
  void AddWritten(std::uint64_t bytes) { written_ += bytes; }
  // Drops the next `bytes` bytes of text instead of writing them: they are in the file
  // already (a search run again from the start after a part of it was written).
  void SkipNext(std::uint64_t bytes) { skip_ = bytes; }
  // The buffer, for another writer to use once this one is done.
  TextBuffer ReleaseBuffer() { return std::move(buffer_); }
  void MarkFailed() { failed_ = true; }
  ProgressSink* Progress() const { return progress_; }

 private:
  void Drain();
  // A line longer than the buffer, a number at a time.
  template <typename Feed>
  void WriteLongLine(Feed& feed) {
    Write("{");
    bool first = true;
    feed([&](std::int16_t point) {
      if (!first) Write(", ");
      first = false;
      WriteNumber(static_cast<std::uint64_t>(point));
    });
    Write("}\n");
  }
  void Reserve(std::size_t bytes) {
    if (bytes > buffer_.size() - used_) Drain();
  }

  // The decimal digits of every point number and ", ", eight bytes a slot, so a clique line
  // is built by whole-word copies. Made when the program is built, as read-only data: made at
  // each start, it took a run on a small graph a third of its time.
  struct Numbers {
    std::array<std::uint64_t, 32768> text;
    std::array<std::uint8_t, 32768> length;  // of the slot's text, ", " included
  };
  static const Numbers kPointNumbers;

  ReportFile file_;
  BufferSink* sink_ = nullptr;
  const std::atomic<bool>* stop_ = nullptr;
  bool failed_ = false;
  ProgressSink* progress_ = nullptr;
  std::uint64_t lines_ = 0;
  std::uint64_t steps_ = 0;
  int done_ = 0;
  int total_ = 0;
  TextBuffer buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t skip_ = 0;
};

// Made where it is called: left to the compiler, it was a function of its own for each
// caller, and the registers saved and restored at each line cost 1 to 2 % of the run's
// instructions on dense graphs.
template <typename Feed>
[[gnu::always_inline]] inline void ReportWriter::WriteCliqueLine(std::size_t count, Feed&& feed) {
  ++lines_;
  if (progress_ != nullptr && (lines_ & 0x3FFFu) == 0) progress_->Update(lines_, done_, total_);
  // Each point takes at most 7 bytes ("32767, "); the slot copy writes 8.
  const std::size_t bound = count * 7 + 10;
  if (bound > buffer_.size()) return WriteLongLine(feed);
  Reserve(bound);
  // Taken out of the tables first: the text written could alias anything, so the tables'
  // pointers would be read again at every number.
  const std::uint64_t* const text = kPointNumbers.text.data();
  const std::uint8_t* const length = kPointNumbers.length.data();
  char* const start = buffer_.data() + used_;
  char* at = start + 1;
  *start = '{';
  // Every number goes with the ", " after it; the line's end then writes over the last one,
  // so the loop has no first number to tell apart.
  feed([&](std::int16_t point) {
    const auto n = static_cast<std::size_t>(point);
    std::memcpy(at, &text[n], 8);
    at += length[n];
  });
  if (at != start + 1) at -= 2;
  *at++ = '}';
  *at++ = '\n';
  used_ += static_cast<std::size_t>(at - start);
}

// Tests `candidate` (distinct input numbers of pairwise connected points, any order) against
// `ReferenceMatrix`: if no other point is connected to all of them, adds 1 to `CliqueCount`
// and writes the clique line, points ascending. The candidate is consumed (sorted in place).
// Works on whole words: the AND of the candidate's rows must be empty.
void WriteIfMaximal(ReportWriter& report, PointList candidate);

// Writes the line for a clique already known to be maximal; `points` is sorted in place.
// The writer counts it (the search adds its writers' counts to `CliqueCount`).
void WriteClique(ReportWriter& report, std::span<std::int16_t> points);

}  // namespace cliques
