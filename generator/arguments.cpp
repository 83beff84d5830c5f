#include "arguments.h"

#include <cmath>
#include <cstdlib>

std::optional<std::int16_t> ParsePoints(const char* text) {
  const long value = std::strtol(text, nullptr, 10);
  if (value < 1 || value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

std::optional<float> ParseProbability(const char* text) {
  const double wide = std::strtod(text, nullptr);
  // Beyond +-2 nothing can round into [0, 1]; cutting there first also keeps
  // the conversion to float in range.
  if (std::isnan(wide) || std::fabs(wide) > 2.0) return std::nullopt;
  const float p = static_cast<float>(wide);
  if (p < 0.0f || p > 1.0f) return std::nullopt;
  return p;
}
