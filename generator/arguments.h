// Conversion and range checks of the two numeric arguments of randnet. Where
// a conversion stops is ignored: "12abc" is 12, and text that does not begin
// with a number converts to 0.
#pragma once

#include <cstdint>
#include <optional>

// strtol in base 10, then 1 to 32767 on the full converted value; nullopt outside.
std::optional<std::int16_t> ParsePoints(const char* text);

// strtod, rounded to the nearest float, then 0 to 1 on the rounded value (so
// 1.00000001 is 1); nullopt outside and for NaN, which no comparison would
// reject.
std::optional<float> ParseProbability(const char* text);
