// The bytes of the matrix file as every reader sees them: the character classes of the token
// grammar, one token read from bytes at hand, and the decoder of rows in the conventional
// layout ("0 1 0 ...", single blanks), which both the streamed and the block reader use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graph.h"

namespace cliques {

inline bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }

// Reads one token of `bytes` from `at` on: optional white space, an optional sign, optional
// white space, digits. The digits wrap modulo 2^64 and a minus sign negates modulo 2^64.
// On success `at` is just past the last digit; false if no token can be read there.
bool ReadToken(std::string_view bytes, std::size_t& at, std::uint64_t& value);

// Decodes one row in the conventional layout: `count` digits 0 or 1 with single blanks
// between them, starting at `text` (at least 2 * count - 1 bytes). Sets the bits of `row`
// (zeroed by the caller) and returns true, or returns false if the bytes do not have that
// exact shape; `row` then holds rubbish that the caller clears or discards.
bool DecodePlainRow(const char* text, int count, Word* row);

}  // namespace cliques
