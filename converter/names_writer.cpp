/*
 * Builds the lines of all points in one string, numbered from 1, and hands it to a single WriteAll
 * call.
 */
#include "names_writer.h"

#include <string>

#include "write_all.h"

namespace tomatrix {
namespace {

// Escaping the backslash itself keeps the text reversible: a tab becomes \t, but a backslash
// followed by t becomes \\t.
void AppendEscaped(std::string& text, const std::string& name) {
  for (const char c : name) {
    switch (c) {
      case '\\':
        text += "\\\\";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      default:
        text += c;
    }
  }
}

}  // namespace

int WriteNamesFile(int fd, const Graph& graph) {
  std::string text;
  const int points = graph.matrix.Points();
  for (int point = 0; point < points; ++point) {
    const std::string number = std::to_string(point + 1);
    text += number;
    text += '\t';
    if (graph.names.empty()) {
      text += number;
    } else {
      // The index is unchecked, so names that are not empty must hold an entry for every point.
      AppendEscaped(text, graph.names[static_cast<std::size_t>(point)]);
    }
    text += '\n';
  }
  return WriteAll(fd, text.data(), text.size());
}

}  // namespace tomatrix
