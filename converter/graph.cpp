/*
 * Builds the Problem values and the quoted text that the readers share in their messages.
 */
#include "graph.h"

#include <cstring>

namespace tomatrix {

Problem TooManyPoints(std::uint64_t points, std::uint64_t line) {
  return {line, "the graph has " + std::to_string(points) + " points, more than the " + std::to_string(kMaxPoints) +
                    " a matrix file can hold"};
}

Problem NoPoints(std::uint64_t line) { return {line, "the graph has no points"}; }

Problem ReadFailed(int error) { return {0, std::string("cannot read: ") + std::strerror(error)}; }

std::string Quoted(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string quoted = "'";
  for (std::size_t at = 0; at < text.size() && at < kShown; ++at) {
    // Unsigned, so that a byte above 0x7F gives table indices from 0 to 15 below: 0xEF becomes
    // \xEF, from c >> 4 = 14 and c & 0xF = 15.
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
      quoted += static_cast<char>(c);
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      quoted += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    }
  }
  if (text.size() > kShown) quoted += "...";
  return quoted + "'";
}

}  // namespace tomatrix
