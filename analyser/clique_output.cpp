/*
 * Text gathers in a buffer that Drain empties into either the report file or a sink. On the file
 * path, bytes that skip_ marks as already written are dropped first, and one failed write makes
 * the writer discard later text while the search unwinds. WriteIfMaximal puts a word-by-word test
 * against the shared ReferenceMatrix in front of the sorted line output.
 */
#include "clique_output.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <utility>

namespace cliques {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

}  // namespace

ReportWriter::ReportWriter(int fd) : file_(fd), buffer_(kBufferBytes) {}

ReportWriter::ReportWriter(ReportFile file) : file_(std::move(file)), buffer_(kBufferBytes) {}

ReportWriter::ReportWriter(BufferSink& sink, TextBuffer buffer, const std::atomic<bool>* stop)
    : sink_(&sink), stop_(stop), buffer_(std::move(buffer)) {}

ReportWriter::~ReportWriter() {
  // A task's writer still holding lines here is unwound by a failure, and its buffer may have
  // gone back to the pool: what it held is dropped, as the search that failed runs again.
  if (sink_ == nullptr) Drain();
  file_.Close();
}

void ReportWriter::Drain() {
  if (used_ == 0) return;
  if (sink_ != nullptr) {
    sink_->Take(buffer_, used_);
  } else {
    // With skip_ at 100 and 250 bytes buffered, 100 are dropped, 150 written and skip_ ends at 0;
    // with skip_ at 300, nothing is written and 50 remain.
    const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, used_));
    skip_ -= skipped;
    if (!failed_ && used_ > skipped) {
      if (file_.Write(buffer_.data() + skipped, used_ - skipped)) {
        written_ += used_ - skipped;
      } else {
        failed_ = true;
      }
    }
  }
  // Emptied even after a failure, so that Reserve still finds room.
  used_ = 0;
}

void ReportWriter::WriteDirect(std::string_view text) {
  const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, text.size()));
  skip_ -= skipped;
  text.remove_prefix(skipped);
  if (failed_ || text.empty()) return;
  if (file_.Write(text.data(), text.size())) {
    written_ += text.size();
  } else {
    failed_ = true;
  }
}

void ReportWriter::WriteNumber(std::uint64_t value) {
  // A 64-bit value has at most 20 digits, so to_chars cannot run out of room.
  Reserve(24);
  char* at = buffer_.data() + used_;
  used_ += static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - at);
}

constinit const ReportWriter::Numbers ReportWriter::kPointNumbers = [] {
  Numbers numbers{};
  for (std::size_t n = 0; n < numbers.text.size(); ++n) {
    std::array<char, 8> slot{};
    std::size_t digits = 1;
    for (std::size_t rest = n / 10; rest != 0; rest /= 10) ++digits;
    // Digits are filled in from the right: 407 becomes "407, " with length 5. The longest, "32767,
    // ", takes 7 of the 8 bytes.
    for (std::size_t i = 0, rest = n; i < digits; ++i, rest /= 10) slot[digits - 1 - i] = static_cast<char>('0' + rest % 10);
    slot[digits] = ',';
    slot[digits + 1] = ' ';
    numbers.text[n] = std::bit_cast<std::uint64_t>(slot);
    numbers.length[n] = static_cast<std::uint8_t>(digits + 2);
  }
  return numbers;
}();

bool ReportWriter::Finish() {
  Drain();
  // Closed even after a failed write; failed_ is read last because both steps can set it.
  if (!file_.Close()) failed_ = true;
  return !failed_;
}

void WriteClique(ReportWriter& report, std::span<std::int16_t> points) {
  std::sort(points.begin(), points.end());
  report.WriteCliqueLine(points);
}

void WriteIfMaximal(ReportWriter& report, PointList candidate) {
  const std::size_t words = ReferenceMatrix.rowWords;
  for (std::size_t w = 0; w < words; ++w) {
    // An empty candidate leaves all bits set and so counts as extendable.
    Word common = ~Word{0};
    for (const std::int16_t point : candidate) common &= ReferenceMatrix.Row(point - 1)[w];
    if (common != 0) return;  // some outside point is connected to every point of the candidate
  }
  ++CliqueCount;
  WriteClique(report, candidate);
}

}  // namespace cliques
