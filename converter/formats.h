// The formats tomatrix reads, the names --from knows them by and the extensions that choose
// them when --from is not given.
#pragma once

#include <optional>
#include <string_view>

namespace tomatrix {

enum class Format { edgeList, dimacs, pajek, graphml, gml, matrixMarket, matrix };

// The format --from=NAME means; nullopt for a name that is none of them.
std::optional<Format> FormatNamed(std::string_view name);

// The format that the extension of `path` chooses, compared without regard to case: .clq,
// .col and .dimacs DIMACS, .net and .paj Pajek, .graphml, .gml, .mtx Matrix Market, and an
// edge list for every other extension or none (also for "-"). Never the matrix format.
Format FormatOfPath(std::string_view path);

// The names --from accepts, in the order the usage text lists them, for messages.
inline constexpr std::string_view kFormatNames = "edgelist, dimacs, pajek, graphml, gml, mtx, matrix";

}  // namespace tomatrix
