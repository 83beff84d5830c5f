// Slow, plainly written reference versions of the clique analyser's reader and search.
//
// The fast code is checked against these. They favour being easy to read against the
// description of the system over speed: plain int, std::map, std::vector<bool> rows and a
// fresh subgraph copy per level, so they are meant for small graphs only (N up to about 60).
#ifndef CLIQUES_TESTS_SUPPORT_ORACLE_H
#define CLIQUES_TESTS_SUPPORT_ORACLE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oracle {

// N×N, symmetric, zero diagonal; input point i+1 is row i.
using Adjacency = std::vector<std::vector<bool>>;
// 1-based input point numbers, ascending.
using Clique = std::vector<int>;

// The clique lines the analyser writes for `graph`, in report order, each ascending.
// Follows the elimination search step by step (pivot rule, entry candidates, complete
// remainder, deferred degree lowering) and filters every candidate through the maximality
// test against the whole graph, so the order of the result is the order of the report.
// Throws std::invalid_argument if `graph` is not square, symmetric and zero on the diagonal.
std::vector<Clique> ReferenceSearch(const Adjacency& graph);

// Every maximal clique of two or more points, found by plain Bron–Kerbosch without
// pivoting; sorted lexicographically. Independent of ReferenceSearch on purpose.
// Throws std::invalid_argument on a malformed `graph`, as ReferenceSearch does.
std::vector<Clique> BruteForceMaximalCliques(const Adjacency& graph);

// G(n, p): each pair of distinct points joined independently with probability p.
// The same (n, p, seed) gives the same graph on every platform (std::mt19937_64 with a
// fixed mapping to [0, 1), no library distribution involved).
Adjacency RandomGraph(int n, double p, std::uint64_t seed);

// The matrix file grammar, read char by char. Returns the graph if `text` is accepted,
// std::nullopt if it is rejected. Accepts only point counts 1 to 32767: a pair of equal
// negative counts is rejected, like a count of 0. Never reads past the last element.
std::optional<Adjacency> ReferenceParse(std::string_view text);

// The conventional layout: N, N again, then one line per row, values separated by one
// blank, every line ending with "\n".
std::string FormatMatrix(const Adjacency& graph);

}  // namespace oracle

#endif
