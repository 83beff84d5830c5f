#include "clique_output.h"

#include "write_all.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace cliques {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

}  // namespace

ReportWriter::ReportWriter(int fd) : fd_(fd), buffer_(kBufferBytes) {}

ReportWriter::~ReportWriter() {
  if (fd_ >= 0) {
    Drain();
    ::close(fd_);
  }
}

void ReportWriter::Drain() {
  if (used_ == 0) return;
  if (!failed_ && fd_ >= 0 && !WriteAll(fd_, buffer_.data(), used_)) failed_ = true;
  used_ = 0;
}

void ReportWriter::WriteDirect(std::string_view text) {
  if (!failed_ && fd_ >= 0 && !WriteAll(fd_, text.data(), text.size())) failed_ = true;
}

void ReportWriter::WriteNumber(std::uint64_t value) {
  Reserve(24);
  char* at = buffer_.data() + used_;
  used_ += static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - at);
}

ReportWriter::Numbers::Numbers() : text(32768), length(32768) {
  for (int n = 0; n < 32768; ++n) {
    char slot[8] = {',', ' '};
    const std::size_t digits = static_cast<std::size_t>(std::to_chars(slot + 2, slot + 8, n).ptr - slot);
    std::memcpy(&text[static_cast<std::size_t>(n)], slot, sizeof slot);
    length[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(digits);
  }
}

const ReportWriter::Numbers& ReportWriter::PointNumbers() {
  static const Numbers numbers;
  return numbers;
}

void ReportWriter::WriteCliqueLine(std::span<const std::int16_t> points) {
  if (progress_ != nullptr && (++lines_ & 0x3FFFu) == 0) progress_->Update(CliqueCount, done_, total_);
  // Each point takes at most 7 bytes (", 32767"); the slot copy writes 8.
  const std::size_t bound = points.size() * 7 + 10;
  if (bound > buffer_.size()) {
    Write("{");
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i > 0) Write(", ");
      WriteNumber(static_cast<std::uint64_t>(points[i]));
    }
    Write("}\n");
    return;
  }
  Reserve(bound);
  const Numbers& numbers = PointNumbers();
  char* at = buffer_.data() + used_;
  *at = '{';
  std::size_t used = 1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto n = static_cast<std::size_t>(points[i]);
    if (i == 0) {
      // The first number goes without its ", ".
      std::memcpy(at + used, reinterpret_cast<const char*>(&numbers.text[n]) + 2, 6);
      used += numbers.length[n] - 2u;
    } else {
      std::memcpy(at + used, &numbers.text[n], 8);
      used += numbers.length[n];
    }
  }
  at[used++] = '}';
  at[used++] = '\n';
  used_ += used;
}

bool ReportWriter::Finish() {
  Drain();
  if (fd_ >= 0) {
    if (::close(fd_) != 0) failed_ = true;
    fd_ = -1;
  }
  return !failed_;
}

void WriteClique(ReportWriter& report, std::span<std::int16_t> points) {
  ++CliqueCount;
  std::sort(points.begin(), points.end());
  report.WriteCliqueLine(points);
}

void WriteIfMaximal(ReportWriter& report, PointList candidate) {
  const std::size_t words = ReferenceMatrix.rowWords;
  for (std::size_t w = 0; w < words; ++w) {
    Word common = ~Word{0};
    for (const std::int16_t point : candidate) common &= ReferenceMatrix.Row(point - 1)[w];
    if (common != 0) return;  // some outside point is connected to every point of the candidate
  }
  WriteClique(report, candidate);
}

}  // namespace cliques
