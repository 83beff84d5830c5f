#include "igraph_reader.h"

#include <igraph.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <new>
#include <optional>
#include <string>

namespace tomatrix {
namespace {

// The first error igraph reported during the current read. igraph's handlers take no
// context, so this one slot is what the handler can reach; a read runs on one thread.
std::string firstError;

void KeepFirstError(const char* reason, const char* /*file*/, int /*line*/, igraph_error_t error) {
  if (firstError.empty()) firstError = reason != nullptr && *reason != '\0' ? reason : igraph_strerror(error);
  IGRAPH_FINALLY_FREE();
}

void IgnoreWarning(const char* /*reason*/, const char* /*file*/, int /*line*/) {}

// Handlers and the attribute table installed for one read, the previous ones put back after.
class IgraphSession {
 public:
  IgraphSession()
      : errors_(igraph_set_error_handler(KeepFirstError)),
        warnings_(igraph_set_warning_handler(IgnoreWarning)),
        attributes_(igraph_set_attribute_table(&igraph_cattribute_table)) {
    firstError.clear();
  }
  ~IgraphSession() {
    igraph_set_error_handler(errors_);
    igraph_set_warning_handler(warnings_);
    igraph_set_attribute_table(attributes_);
  }
  IgraphSession(const IgraphSession&) = delete;
  IgraphSession& operator=(const IgraphSession&) = delete;

 private:
  igraph_error_handler_t* errors_;
  igraph_warning_handler_t* warnings_;
  igraph_attribute_table_t* attributes_;
};

// A number of decimal digits at `at` in `text`, and where it ends.
std::optional<std::uint64_t> DigitsAt(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  std::uint64_t value = 0;
  // Nineteen digits still fit in 64 bits; a longer number is left to igraph to refuse.
  while (at < text.size() && IsDigit(text[at]) && at - start < 19) {
    value = value * 10 + static_cast<std::uint64_t>(text[at++] - '0');
  }
  if (at == start) return std::nullopt;
  return value;
}

// igraph's reason as a problem: "Line N: ..." (from the XML parser) and "..., line N ..." (from
// the Pajek and GML parsers) give the line, and the rest is the text, in lower case at its
// start and without its final period.
Problem ProblemOf(std::string reason) {
  Problem problem;
  std::string prefix;
  std::size_t at = 5;
  if (reason.rfind("Line ", 0) == 0) {
    if (const auto line = DigitsAt(reason, at); line && reason.compare(at, 2, ": ") == 0) {
      problem.line = *line;
      reason.erase(0, at + 2);
      prefix = "not valid XML: ";
    }
  } else if (const std::size_t mark = reason.find(", line "); mark != std::string::npos) {
    at = mark + 7;
    if (const auto line = DigitsAt(reason, at)) {
      problem.line = *line;
      reason.erase(mark, at - mark);
    }
  }
  while (!reason.empty() && (reason.back() == '.' || IsSpace(reason.back()))) reason.pop_back();
  // Lower case at the start of a sentence, but not of a name such as "GML".
  if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) &&
      std::islower(static_cast<unsigned char>(reason[1]))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  problem.what = prefix + reason;
  return problem;
}

// The vertex count a Pajek file declares on its *Vertices line, and that line, if the file
// has one where it must be: after blank lines, % comments and a *Network line.
std::optional<std::pair<std::uint64_t, std::uint64_t>> DeclaredPajekVertices(std::string_view text) {
  std::uint64_t line = 0;
  while (!text.empty()) {
    ++line;
    const std::size_t feed = text.find('\n');
    std::string_view current = text.substr(0, feed);
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    std::string_view words[2];
    const std::size_t count = SplitFields(current, words, 2);
    if (count == 0 || words[0][0] == '%') continue;
    std::string keyword(words[0]);
    for (char& c : keyword) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (keyword == "*network") continue;
    if (keyword != "*vertices" || count < 2) return std::nullopt;
    std::size_t at = 0;
    const auto vertices = DigitsAt(words[1], at);
    if (!vertices || at != words[1].size()) return std::nullopt;
    return std::pair{*vertices, line};
  }
  return std::nullopt;
}

// Destroys a graph that igraph made; a failed read makes none.
class GraphGuard {
 public:
  explicit GraphGuard(igraph_t* graph) : graph_(graph) {}
  ~GraphGuard() { igraph_destroy(graph_); }
  GraphGuard(const GraphGuard&) = delete;
  GraphGuard& operator=(const GraphGuard&) = delete;

 private:
  igraph_t* graph_;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::optional<igraph_attribute_type_t> VertexAttribute(const igraph_t& graph, const char* name) {
  if (!igraph_cattribute_has_attr(&graph, IGRAPH_ATTRIBUTE_VERTEX, name)) return std::nullopt;
  igraph_strvector_t graphNames, vertexNames, edgeNames;
  igraph_vector_int_t graphTypes, vertexTypes, edgeTypes;
  igraph_strvector_init(&graphNames, 0);
  igraph_strvector_init(&vertexNames, 0);
  igraph_strvector_init(&edgeNames, 0);
  igraph_vector_int_init(&graphTypes, 0);
  igraph_vector_int_init(&vertexTypes, 0);
  igraph_vector_int_init(&edgeTypes, 0);
  std::optional<igraph_attribute_type_t> type;
  if (igraph_cattribute_list(&graph, &graphNames, &graphTypes, &vertexNames, &vertexTypes, &edgeNames, &edgeTypes) ==
      IGRAPH_SUCCESS) {
    for (igraph_integer_t k = 0; k < igraph_strvector_size(&vertexNames); ++k) {
      if (std::string_view(igraph_strvector_get(&vertexNames, k)) == name) {
        type = static_cast<igraph_attribute_type_t>(VECTOR(vertexTypes)[k]);
      }
    }
  }
  igraph_strvector_destroy(&graphNames);
  igraph_strvector_destroy(&vertexNames);
  igraph_strvector_destroy(&edgeNames);
  igraph_vector_int_destroy(&graphTypes);
  igraph_vector_int_destroy(&vertexTypes);
  igraph_vector_int_destroy(&edgeTypes);
  return type;
}

std::string NumberText(igraph_real_t value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e18) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// A vertex attribute's value as text, or "" where the vertex has none.
std::string AttributeText(const igraph_t& graph, const char* name, igraph_attribute_type_t type,
                          igraph_integer_t vertex) {
  if (type == IGRAPH_ATTRIBUTE_STRING) return VAS(&graph, name, vertex);
  if (type == IGRAPH_ATTRIBUTE_NUMERIC) {
    const igraph_real_t value = VAN(&graph, name, vertex);
    return std::isnan(value) ? std::string() : NumberText(value);
  }
  return {};
}

// Each vertex's name: the first of the two attributes that it has a value of, else its
// number.
std::vector<std::string> VertexNames(const igraph_t& graph, const char* first, const char* second) {
  const igraph_integer_t count = igraph_vcount(&graph);
  const std::optional<igraph_attribute_type_t> firstType = VertexAttribute(graph, first);
  const std::optional<igraph_attribute_type_t> secondType = second ? VertexAttribute(graph, second) : std::nullopt;
  std::vector<std::string> names(static_cast<std::size_t>(count));
  for (igraph_integer_t vertex = 0; vertex < count; ++vertex) {
    std::string& name = names[static_cast<std::size_t>(vertex)];
    if (firstType) name = AttributeText(graph, first, *firstType, vertex);
    if (name.empty() && secondType) name = AttributeText(graph, second, *secondType, vertex);
    if (name.empty()) name = std::to_string(vertex + 1);
  }
  return names;
}

}  // namespace

ReadResult ReadWithIgraph(Format format, Input& input) {
  std::string text;
  if (!ReadAll(input, text)) return ReadFailed(errno);
  if (format == Format::pajek) {
    if (const auto declared = DeclaredPajekVertices(text); declared && declared->first > kMaxPoints) {
      return TooManyPoints(declared->first, declared->second);
    }
  }

  IgraphSession session;
  // An empty buffer still makes a stream, one at its end at once.
  const std::unique_ptr<std::FILE, FileCloser> stream(fmemopen(text.data(), text.size(), "r"));
  if (!stream) throw std::bad_alloc();
  igraph_t graph;
  igraph_error_t outcome = IGRAPH_SUCCESS;
  switch (format) {
    case Format::pajek:
      outcome = igraph_read_graph_pajek(&graph, stream.get());
      break;
    case Format::graphml:
      outcome = igraph_read_graph_graphml(&graph, stream.get(), 0);
      break;
    default:
      outcome = igraph_read_graph_gml(&graph, stream.get());
      break;
  }
  if (outcome == IGRAPH_ENOMEM) throw std::bad_alloc();
  if (outcome != IGRAPH_SUCCESS) return ProblemOf(firstError.empty() ? igraph_strerror(outcome) : firstError);
  const GraphGuard guard(&graph);

  const igraph_integer_t vertices = igraph_vcount(&graph);
  if (vertices == 0) return NoPoints();
  if (vertices > kMaxPoints) return TooManyPoints(static_cast<std::uint64_t>(vertices));
  Graph result{Adjacency(static_cast<int>(vertices)), {}};
  const igraph_integer_t edges = igraph_ecount(&graph);
  for (igraph_integer_t edge = 0; edge < edges; ++edge) {
    result.matrix.Connect(static_cast<int>(IGRAPH_FROM(&graph, edge)), static_cast<int>(IGRAPH_TO(&graph, edge)));
  }
  switch (format) {
    case Format::pajek:
      result.names = VertexNames(graph, "name", "id");
      break;
    case Format::graphml:
      result.names = VertexNames(graph, "id", nullptr);
      break;
    default:
      result.names = VertexNames(graph, "label", "id");
      break;
  }
  return result;
}

}  // namespace tomatrix
