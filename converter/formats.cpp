/*
 * Looks formats up in two small tables, one by exact name and one by lower-cased extension. A miss
 * means different things: an unknown name gives nullopt for the caller to report, an unknown
 * extension falls back to the edge list.
 */
#include "formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace tomatrix {
namespace {

constexpr std::array<std::pair<std::string_view, Format>, 7> kNames{{
    {"edgelist", Format::edgeList},
    {"dimacs", Format::dimacs},
    {"pajek", Format::pajek},
    {"graphml", Format::graphml},
    {"gml", Format::gml},
    {"mtx", Format::matrixMarket},
    {"matrix", Format::matrix},
}};

// Keys must be in lower case and without the dot, as FormatOfPath compares them.
constexpr std::array<std::pair<std::string_view, Format>, 8> kExtensions{{
    {"clq", Format::dimacs},
    {"col", Format::dimacs},
    {"dimacs", Format::dimacs},
    {"net", Format::pajek},
    {"paj", Format::pajek},
    {"graphml", Format::graphml},
    {"gml", Format::gml},
    {"mtx", Format::matrixMarket},
}};

}  // namespace

std::optional<Format> FormatNamed(std::string_view name) {
  for (const auto& [known, format] : kNames) {
    if (name == known) return format;
  }
  return std::nullopt;
}

Format FormatOfPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  // Only the last path component counts, so 'a.gml/b' has no extension. Nor has '.gml', whose dot
  // begins the name.
  if (dot == std::string_view::npos || dot == 0) return Format::edgeList;
  std::string extension(base.substr(dot + 1));
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, format] : kExtensions) {
    if (extension == known) return format;
  }
  return Format::edgeList;
}

}  // namespace tomatrix
