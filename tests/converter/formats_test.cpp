// tomatrix end to end on small fixtures of every format: the matrix and the names it writes,
// and for each way an input is refused, the exact message and status and no output left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch.h"

namespace converter_test {
namespace {

// One row is one run of the program: `content` is written to `file`, the options go in front of
// the operands, and the remaining fields are compared exactly with what comes out.
struct FormatCase {
  // Becomes the last part of the gtest test name, so only letters, digits and underscores are
  // allowed, and no two rows of one table may share it.
  const char* name;
  const char* file;  // the input's name in the scratch directory; its extension counts
  std::string content;
  std::vector<std::string> options;  // before INPUT OUTPUT
  int status;
  // Empty can stand for a refusal because a matrix text never is: even a single point gives two
  // counts and a row.
  std::string matrix;  // OUTPUT; empty: OUTPUT must not exist
  std::string names;   // the --names file (asked for whenever the run should succeed)
  std::string error;   // standard error, exactly
};

// Called by gtest when it prints a parameter, so that a failure shows the row's name and not the
// bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class Formats : public testing::TestWithParam<FormatCase> {};

TEST_P(Formats, MatrixNamesAndMessages) {
  const FormatCase& c = GetParam();
  Scratch scratch;
  WriteFile(scratch / c.file, c.content);
  std::vector<std::string> arguments = c.options;
  // Asked for in refused cases too, so the listing at the end also proves that no names file is
  // left behind by a failed run.
  arguments.push_back("--names=names.txt");
  arguments.push_back(c.file);
  arguments.push_back("out.txt");

  const RunResult run = RunTomatrix(scratch.Path(), arguments);

  // A run ended by a signal has no exit status to compare, so the test stops here in that case.
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.standardError, c.error);
  // Both results go to files, so standard output must stay silent whether the input is accepted or
  // refused.
  EXPECT_EQ(run.standardOutput, "");
  if (c.matrix.empty()) {
    // Refused: nothing at all is left beside the input, no temporary file either.
    EXPECT_EQ(scratch.Entries(), std::set<std::string>{c.file});
  } else {
    EXPECT_EQ(ReadFile(scratch / "out.txt"), c.matrix);
    EXPECT_EQ(ReadFile(scratch / "names.txt"), c.names);
    // The exact listing also catches a temporary file left behind after success. The extra
    // parentheses keep the commas in the braces from being taken as macro argument separators.
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{c.file, "names.txt", "out.txt"}));
  }
}

// `where` is the file name, followed by a colon and a line number when the fault lies on one line;
// faults found only at the end of the input carry the name alone.
std::string Refused(const std::string& where, const std::string& what) { return "tomatrix: " + where + ": " + what + "\n"; }

// A graph of `points` points on a path 1-2-3-...: an edge list one point too large.
std::string PathEdgeList(int points) {
  std::string text;
  // Each step adds one edge, so `points` points take points - 1 lines: 3 gives "1 2" and "2 3",
  // and 1 gives an empty text.
  for (int point = 1; point < points; ++point) text += std::to_string(point) + " " + std::to_string(point + 1) + "\n";
  return text;
}

// Fixed at 32768, the first size over the limit. The row with a larger count spells its message
// out.
const char* const kTooMany = "the graph has 32768 points, more than the 32767 a matrix file can hold";

// Points are numbered by increasing value while all of them are integers of 64 bits: 7000000000-5
// and 5-100 give 5, 100, 7000000000 as points 1, 2, 3, hence edges 1-3 and 1-2. Equal values are
// one point, so 07 and +7 meet. A single other name, or an integer too big, switches the whole
// file to order of first appearance: "10 x", "2 10" gives 10, x, 2. Fields after the second are
// ignored. A loop such as 3-3 adds its point but no connection. The size limit is reported without
// a line.
INSTANTIATE_TEST_SUITE_P(
    EdgeList, Formats,
    testing::Values(
        FormatCase{"snap_file_with_comments", "g.txt",
                   "# Directed graph (each unordered pair of nodes is saved once)\n# FromNodeId\tToNodeId\n0\t1\n1\t2\n2\t0\n",
                   {}, 0, MatrixText(3, {{1, 2}, {2, 3}, {1, 3}}), NamesText({"0", "1", "2"}), ""},
        FormatCase{"sparse_ids_packed_in_increasing_order", "g.txt", "7000000000 5\n5 100\n", {}, 0,
                   MatrixText(3, {{1, 3}, {1, 2}}), NamesText({"5", "100", "7000000000"}), ""},
        FormatCase{"integers_by_value_signs_and_leading_zeros", "g.txt", "-3 +7\n07 0\n-0 -3\n", {}, 0,
                   MatrixText(3, {{1, 3}, {3, 2}, {2, 1}}), NamesText({"-3", "0", "7"}), ""},
        FormatCase{"names_in_order_of_first_appearance", "g.csv", "carol,alice\nalice,bob\n", {}, 0,
                   MatrixText(3, {{1, 2}, {2, 3}}), NamesText({"carol", "alice", "bob"}), ""},
        FormatCase{"one_name_makes_every_point_a_name", "g.txt", "10 x\n2 10\n", {}, 0,
                   MatrixText(3, {{1, 2}, {3, 1}}), NamesText({"10", "x", "2"}), ""},
        FormatCase{"integer_beyond_64_bits_is_a_name", "g.txt", "18446744073709551616 1\n", {}, 0,
                   MatrixText(2, {{1, 2}}), NamesText({"18446744073709551616", "1"}), ""},
        FormatCase{"commas_blanks_and_ignored_weights_and_times", "g.txt", "1,2,0.5,1700000000\n2 , 3 ,,7\n\t3\t4 x\n",
                   {}, 0, MatrixText(4, {{1, 2}, {2, 3}, {3, 4}}), NamesText({"1", "2", "3", "4"}), ""},
        FormatCase{"loops_dropped_repeats_merged_loop_point_kept", "g.txt", "1 1\n1 2\n2 1\n1 2\n3 3\n", {}, 0,
                   MatrixText(3, {{1, 2}}), NamesText({"1", "2", "3"}), ""},
        FormatCase{"blank_lines_crlf_and_indented_comments", "g.txt", "% from a tool\r\n\r\n  # indented\r\n1 2\r\n \t \r\n",
                   {}, 0, MatrixText(2, {{1, 2}}), NamesText({"1", "2"}), ""},
        FormatCase{"byte_order_mark_and_no_final_line_feed", "g.csv", "\xEF\xBB\xBFsource,target\na,b", {}, 0,
                   MatrixText(4, {{1, 2}, {3, 4}}), NamesText({"source", "target", "a", "b"}), ""},
        FormatCase{"one_field_is_an_error_at_its_line", "g.txt", "1 2\n\n3\n", {}, 1, "", "",
                   Refused("g.txt:3", "only one field; an edge needs two points")},
        FormatCase{"comma_alone_leaves_one_field", "g.txt", "1 2\n4,\n", {}, 1, "", "",
                   Refused("g.txt:2", "only one field; an edge needs two points")},
        FormatCase{"only_comments_is_no_graph", "g.txt", "# nothing\n\n", {}, 1, "", "",
                   Refused("g.txt", "the graph has no points")},
        FormatCase{"empty_file_is_no_graph", "g.txt", "", {}, 1, "", "", Refused("g.txt", "the graph has no points")},
        FormatCase{"one_point_too_many", "g.txt", PathEdgeList(32768), {}, 1, "", "", Refused("g.txt", kTooMany)}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// The problem line fixes the number of points, so points 4 and 5 stay in the first case though no
// edge names them, and the names are simply the numbers. Everything after it is checked against
// that count: with 5 points, both 0 and 6 are out of range. An extra field on an edge line, like
// the 7 in "e 3 1 7", is ignored, and the loop 1-1 makes no connection. A count of 0 or 32768 is
// refused at the problem line itself, before the edges; a missing problem line shows only at the
// end, so it has no line number.
INSTANTIATE_TEST_SUITE_P(
    Dimacs, Formats,
    testing::Values(
        FormatCase{"points_without_edges_kept", "g.clq", "c a test\np edge 5 3\ne 1 2\ne 2 3\ne 1 2\n", {}, 0,
                   MatrixText(5, {{1, 2}, {2, 3}}), NamesText({"1", "2", "3", "4", "5"}), ""},
        FormatCase{"colouring_problem_line_loops_weights_blanks", "g.col", "p col 3 2\n\ne 1 1\n  e 3 1 7\nc end\n", {}, 0,
                   MatrixText(3, {{1, 3}}), NamesText({"1", "2", "3"}), ""},
        FormatCase{"dimacs_extension", "g.dimacs", "p edge 2 1\ne 2 1\n", {}, 0, MatrixText(2, {{1, 2}}),
                   NamesText({"1", "2"}), ""},
        FormatCase{"edge_before_problem_line", "g.clq", "c x\ne 1 2\np edge 2 1\n", {}, 1, "", "",
                   Refused("g.clq:2", "an edge line before the problem line 'p edge N M'")},
        FormatCase{"second_problem_line", "g.clq", "p edge 2 1\np edge 2 1\n", {}, 1, "", "",
                   Refused("g.clq:2", "a second problem line")},
        FormatCase{"problem_line_without_edge_count", "g.clq", "p edge 5\n", {}, 1, "", "",
                   Refused("g.clq:1", "the problem line must read 'p edge N M' (N points, M edges)")},
        FormatCase{"problem_line_of_another_kind", "g.clq", "p sp 5 1\n", {}, 1, "", "",
                   Refused("g.clq:1", "the problem line must read 'p edge N M' (N points, M edges)")},
        FormatCase{"point_out_of_range", "g.clq", "p edge 5 1\ne 1 6\n", {}, 1, "", "",
                   Refused("g.clq:2", "point 6 is out of range (the graph has points 1 to 5)")},
        FormatCase{"point_zero_out_of_range", "g.clq", "p edge 5 1\ne 0 1\n", {}, 1, "", "",
                   Refused("g.clq:2", "point 0 is out of range (the graph has points 1 to 5)")},
        FormatCase{"point_not_a_number", "g.clq", "p edge 5 1\ne 1 x2\n", {}, 1, "", "",
                   Refused("g.clq:2", "'x2' is not a point number")},
        FormatCase{"edge_line_with_one_point", "g.clq", "p edge 5 1\ne 1\n", {}, 1, "", "",
                   Refused("g.clq:2", "an edge line must read 'e u v' (two point numbers)")},
        FormatCase{"line_of_unknown_kind", "g.clq", "p edge 5 1\nn 1 2\n", {}, 1, "", "",
                   Refused("g.clq:2", "a line of unknown kind 'n'; DIMACS lines begin with c, p or e")},
        FormatCase{"no_problem_line", "g.clq", "c only a comment\n", {}, 1, "", "",
                   Refused("g.clq", "no problem line 'p edge N M'")},
        FormatCase{"no_points", "g.clq", "p edge 0 0\n", {}, 1, "", "", Refused("g.clq:1", "the graph has no points")},
        FormatCase{"too_many_points_at_the_problem_line", "g.clq", "c big\np edge 32768 1\ne 1 2\n", {}, 1, "", "",
                   Refused("g.clq:2", kTooMany)}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Array values run down the columns: in the general case the second value, 1.5, is row 2, column
// 1, so 1-2. The symmetric array holds only the lower triangle; for 3 rows that is 6 values, of
// which the third is (3, 1), giving 1-3, and the fourth is (2, 2), a diagonal 5 that is dropped.
// Values are judged by their digits: 1e-400 would round to 0 as a double but still connects, while
// -0.0e5 does not. In a general matrix one nonzero half is enough. Too many entries fail at their
// line, too few only at the end.
INSTANTIATE_TEST_SUITE_P(
    MatrixMarket, Formats,
    testing::Values(
        FormatCase{"coordinate_pattern_symmetric_with_comments", "g.mtx",
                   "%%MatrixMarket matrix coordinate pattern symmetric\n% a comment\n%\n4 4 2\n2 1\n4 3\n", {}, 0,
                   MatrixText(4, {{1, 2}, {3, 4}}), NamesText({"1", "2", "3", "4"}), ""},
        FormatCase{"coordinate_integer_general_zero_entry_diagonal_both_halves", "g.mtx",
                   "%%MatrixMarket matrix coordinate integer general\n3 3 5\n1 2 4\n2 1 -4\n3 3 1\n1 3 0\n3 2 -7\n", {}, 0,
                   MatrixText(3, {{1, 2}, {2, 3}}), NamesText({"1", "2", "3"}), ""},
        FormatCase{"coordinate_real_judged_by_digits", "g.MTX",
                   "%%MatrixMarket MATRIX Coordinate Real General\n4 4 4\n1 2 1e-400\n1 3 -0.0e5\n1 4 .5\n2 3 0.\n", {}, 0,
                   MatrixText(4, {{1, 2}, {1, 4}}), NamesText({"1", "2", "3", "4"}), ""},
        FormatCase{"array_real_general_column_after_column", "g.mtx",
                   "%%MatrixMarket matrix array real general\n3 3\n0\n1.5\n0\n0\n0\n0\n0 0\n0\n", {}, 0,
                   MatrixText(3, {{1, 2}}), NamesText({"1", "2", "3"}), ""},
        FormatCase{"array_integer_symmetric_lower_triangle", "g.mtx",
                   "%%MatrixMarket matrix array integer symmetric\n3 3\n0\n0\n1\n5\n0\n0\n", {}, 0,
                   MatrixText(3, {{1, 3}}), NamesText({"1", "2", "3"}), ""},
        FormatCase{"no_banner", "g.mtx", "3 3 1\n1 2\n", {}, 1, "", "",
                   Refused("g.mtx:1", "not a Matrix Market file: the first line must begin with %%MatrixMarket")},
        FormatCase{"banner_short", "g.mtx", "%%MatrixMarket matrix coordinate pattern\n", {}, 1, "", "",
                   Refused("g.mtx:1", "the banner must read '%%MatrixMarket matrix FORMAT FIELD SYMMETRY'")},
        FormatCase{"vector_object", "g.mtx", "%%MatrixMarket vector coordinate real general\n", {}, 1, "", "",
                   Refused("g.mtx:1", "the object is 'vector'; only a matrix is a graph")},
        FormatCase{"unknown_format", "g.mtx", "%%MatrixMarket matrix sparse real general\n", {}, 1, "", "",
                   Refused("g.mtx:1", "the format is 'sparse'; tomatrix reads coordinate and array")},
        FormatCase{"complex_field", "g.mtx", "%%MatrixMarket matrix coordinate complex general\n", {}, 1, "", "",
                   Refused("g.mtx:1", "the field is 'complex'; tomatrix reads pattern, integer and real")},
        FormatCase{"hermitian_symmetry", "g.mtx", "%%MatrixMarket matrix coordinate real hermitian\n", {}, 1, "", "",
                   Refused("g.mtx:1", "the symmetry is 'hermitian'; tomatrix reads general and symmetric")},
        FormatCase{"array_of_pattern", "g.mtx", "%%MatrixMarket matrix array pattern general\n", {}, 1, "", "",
                   Refused("g.mtx:1", "an array holds values; the field pattern is for the coordinate format")},
        FormatCase{"size_line_missing", "g.mtx", "%%MatrixMarket matrix coordinate pattern general\n% only\n", {}, 1, "",
                   "", Refused("g.mtx", "the file ends before the size line")},
        FormatCase{"size_line_of_array_shape_in_coordinate", "g.mtx",
                   "%%MatrixMarket matrix coordinate pattern general\n3 3\n", {}, 1, "", "",
                   Refused("g.mtx:2", "the size line must read 'ROWS COLUMNS ENTRIES'")},
        FormatCase{"size_line_with_entries_in_array", "g.mtx", "%%MatrixMarket matrix array real general\n3 3 9\n", {}, 1,
                   "", "", Refused("g.mtx:2", "the size line must read 'ROWS COLUMNS'")},
        FormatCase{"not_square", "g.mtx", "%%MatrixMarket matrix coordinate pattern general\n3 4 0\n", {}, 1, "", "",
                   Refused("g.mtx:2", "the matrix has 3 rows and 4 columns; an adjacency matrix is square")},
        FormatCase{"no_rows", "g.mtx", "%%MatrixMarket matrix coordinate pattern general\n0 0 0\n", {}, 1, "", "",
                   Refused("g.mtx:2", "the graph has no points")},
        FormatCase{"too_many_rows", "g.mtx", "%%MatrixMarket matrix coordinate pattern general\n32768 32768 0\n", {}, 1,
                   "", "", Refused("g.mtx:2", kTooMany)},
        FormatCase{"entry_without_value", "g.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 1\n1 2\n", {}, 1,
                   "", "", Refused("g.mtx:3", "an entry must read 'ROW COLUMN VALUE'")},
        FormatCase{"pattern_entry_with_value", "g.mtx", "%%MatrixMarket matrix coordinate pattern general\n3 3 1\n1 2 1\n",
                   {}, 1, "", "", Refused("g.mtx:3", "an entry must read 'ROW COLUMN'")},
        FormatCase{"row_out_of_range", "g.mtx", "%%MatrixMarket matrix coordinate pattern general\n3 3 1\n4 2\n", {}, 1,
                   "", "", Refused("g.mtx:3", "row '4' is not an index from 1 to 3")},
        FormatCase{"column_not_an_index", "g.mtx", "%%MatrixMarket matrix coordinate pattern general\n3 3 1\n1 -2\n", {},
                   1, "", "", Refused("g.mtx:3", "column '-2' is not an index from 1 to 3")},
        FormatCase{"real_in_an_integer_file", "g.mtx", "%%MatrixMarket matrix coordinate integer general\n3 3 1\n1 2 1.5\n",
                   {}, 1, "", "", Refused("g.mtx:3", "the value '1.5' is not an integer")},
        FormatCase{"value_not_a_number", "g.mtx", "%%MatrixMarket matrix array real general\n1 1\n1e\n", {}, 1, "", "",
                   Refused("g.mtx:3", "the value '1e' is not a real number")},
        FormatCase{"more_entries_than_declared", "g.mtx", "%%MatrixMarket matrix coordinate pattern general\n3 3 1\n1 2\n2 3\n",
                   {}, 1, "", "", Refused("g.mtx:4", "more entries than the 1 the size line declares")},
        FormatCase{"fewer_entries_than_declared", "g.mtx", "%%MatrixMarket matrix coordinate pattern general\n3 3 3\n1 2\n",
                   {}, 1, "", "", Refused("g.mtx", "the file ends after 1 of the 3 entries the size line declares")},
        FormatCase{"more_values_than_the_array", "g.mtx", "%%MatrixMarket matrix array real symmetric\n2 2\n0 1 0 1\n", {},
                   1, "", "", Refused("g.mtx:3", "more values than the 3 of the matrix")},
        FormatCase{"fewer_values_than_the_array", "g.mtx", "%%MatrixMarket matrix array real general\n2 2\n0\n1\n", {}, 1,
                   "", "", Refused("g.mtx", "the file ends after 2 of the 4 values of the matrix")}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A vertex without a label takes its number as its name, so the first case ends with 3 and 4. The
// arc 1-2 and the edge 2-1 merge into one connection, the weight 2.0 is ignored and the loop 3-3
// is dropped. The count of 2000000000 must be refused at the *Vertices line itself, before a graph
// of that size is built. An out-of-range vertex is reported without a line. The expected texts
// hold the parser's own wording, so a parser that words its errors differently fails here.
INSTANTIATE_TEST_SUITE_P(
    Pajek, Formats,
    testing::Values(
        FormatCase{"labels_numbers_arcs_edges_loops_repeats", "g.net",
                   "*Vertices 4\n1 \"a b\"\n2 \"c\"\n3\n*Arcs\n1 2\n2 3 2.0\n3 3\n*Edges\n2 1\n", {}, 0,
                   MatrixText(4, {{1, 2}, {2, 3}}), NamesText({"a b", "c", "3", "4"}), ""},
        FormatCase{"network_line_and_paj_extension", "g.paj", "*Network test\n*Vertices 2\n*Edges\n1 2\n", {}, 0,
                   MatrixText(2, {{1, 2}}), NamesText({"1", "2"}), ""},
        FormatCase{"syntax_error_at_its_line", "g.net", "*Vertices 3\n*Edges\n1 2\nfoo bar\n", {}, 1, "", "",
                   Refused("g.net:4", "parse error in Pajek file (syntax error, unexpected ALNUM, expecting end of file)")},
        FormatCase{"vertex_out_of_range", "g.net", "*Vertices 3\n*Edges\n1 5\n", {}, 1, "", "",
                   Refused("g.net", "out-of-range vertex IDs when adding edges")},
        FormatCase{"too_many_vertices_before_igraph_makes_them", "g.net", "% big\n*Vertices 2000000000\n", {}, 1, "", "",
                   Refused("g.net:2", "the graph has 2000000000 points, more than the 32767 a matrix file can hold")},
        FormatCase{"no_vertices", "g.net", "*Vertices 0\n", {}, 1, "", "", Refused("g.net", "the graph has no points")}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    GraphML, Formats,
    testing::Values(
        FormatCase{"ids_in_file_order_directed_isolated_repeated", "g.graphml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
                   "  <graph id=\"G\" edgedefault=\"directed\">\n"
                   "    <node id=\"n0\"/><node id=\"lonely\"/><node id=\"alpha\"/>\n"
                   "    <edge source=\"n0\" target=\"alpha\"/><edge source=\"alpha\" target=\"n0\"/>\n"
                   "    <edge source=\"alpha\" target=\"alpha\"/>\n"
                   "  </graph>\n"
                   "</graphml>\n",
                   {}, 0, MatrixText(3, {{1, 3}}), NamesText({"n0", "lonely", "alpha"}), ""},
        FormatCase{"ids_with_tab_and_backslash_escaped_in_names", "g.graphml",
                   "<graphml><graph edgedefault=\"undirected\"><node id=\"a&#9;b\"/><node id=\"c\\d\"/>"
                   "<edge source=\"a&#9;b\" target=\"c\\d\"/></graph></graphml>\n",
                   {}, 0, MatrixText(2, {{1, 2}}), NamesText({"a\\tb", "c\\\\d"}), ""},
        FormatCase{"malformed_xml_at_its_line", "g.graphml", "<graphml><graph><node id=\"a\">\n\n</graph>\n", {}, 1, "", "",
                   Refused("g.graphml:3", "not valid XML: opening and ending tag mismatch: node line 1 and graph")},
        FormatCase{"not_xml_at_all", "g.graphml", "not xml\n", {}, 1, "", "",
                   Refused("g.graphml:1", "not valid XML: document is empty")}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Gml, Formats,
    testing::Values(
        FormatCase{"labels_or_ids_in_node_order_directed", "g.gml",
                   "Creator \"test\"\ngraph [\n directed 1\n node [ id 10 label \"x\" ]\n node [ id 5 ]\n"
                   " node [ id 7 label \"z\" ]\n edge [ source 10 target 7 ]\n edge [ source 5 target 10 ]\n"
                   " edge [ source 7 target 10 ]\n]\n",
                   {}, 0, MatrixText(3, {{1, 3}, {2, 1}}), NamesText({"x", "5", "z"}), ""},
        FormatCase{"unknown_node_at_its_line", "g.gml", "graph [\n node [ id 1 ]\n edge [ source 1 target 2 ]\n]\n", {}, 1,
                   "", "", Refused("g.gml:3", "unknown target node id found in an edge in GML file")},
        FormatCase{"cut_short_at_its_line", "g.gml", "graph [\n node [ id 1 \n", {}, 1, "", "",
                   Refused("g.gml:3", "parse error in GML file (syntax error, unexpected end of file, expecting keyword or ])")},
        FormatCase{"no_graph", "g.gml", "", {}, 1, "", "", Refused("g.gml", "no 'graph' object in GML file")}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Shared by every row of the table below: their inputs are named g.txt, and without this option
// the extension would have them read as edge lists.
const std::vector<std::string> kMatrix = {"--from=matrix"};

// In the free layout a sign may stand apart from its digits and any nonzero value counts as 1: "0
// - 1 2", "+1 0 -0", "17 000 0" gives 1-2 and 1-3. The last element ends at the point of 0.5, and
// what follows is not read. 65539 is 65536 + 3, so in 16 bits it agrees with the second count, 3;
// likewise 18446744073709551616 is 2 to the 64 and wraps to 0. An asymmetry is reported at the
// entry below the diagonal, since only there are both halves known.
INSTANTIATE_TEST_SUITE_P(
    Matrix, Formats,
    testing::Values(
        FormatCase{"conventional_layout_kept", "g.txt", MatrixText(3, {{1, 2}, {2, 3}}), kMatrix, 0,
                   MatrixText(3, {{1, 2}, {2, 3}}), NamesText({"1", "2", "3"}), ""},
        FormatCase{"free_layout_signs_values_and_text_after_the_last", "g.txt",
                   "3 3 0 - 1 2\n+1 0 -0\n\t17\r\n000 0.5 and more", kMatrix, 0, MatrixText(3, {{1, 2}, {1, 3}}),
                   NamesText({"1", "2", "3"}), ""},
        FormatCase{"counts_in_16_and_32_bits", "g.txt", "65539 3 0 1 0 1 0 1 0 1 0", kMatrix, 0,
                   MatrixText(3, {{1, 2}, {2, 3}}), NamesText({"1", "2", "3"}), ""},
        FormatCase{"digits_wrap_modulo_2_to_the_64", "g.txt", "2 2 0 18446744073709551616 0 0", kMatrix, 0,
                   MatrixText(2, {}), NamesText({"1", "2"}), ""},
        FormatCase{"rows_glued_on_one_line", "g.txt", "2 2 0 1 1 0 3 3", kMatrix, 0, MatrixText(2, {{1, 2}}),
                   NamesText({"1", "2"}), ""},
        FormatCase{"counts_differ", "g.txt", "3\n4\n", kMatrix, 1, "", "", Refused("g.txt:2", "the two point counts differ (3 and 4)")},
        FormatCase{"count_zero", "g.txt", "0 0", kMatrix, 1, "", "", Refused("g.txt:1", "the graph has no points")},
        FormatCase{"count_negative", "g.txt", "-2 -2", kMatrix, 1, "", "", Refused("g.txt:1", "the point count -2 is negative")},
        FormatCase{"count_above_the_limit", "g.txt", "32768\n32768\n", kMatrix, 1, "", "", Refused("g.txt:1", kTooMany)},
        FormatCase{"no_count", "g.txt", " \n", kMatrix, 1, "", "", Refused("g.txt", "the file holds no point count")},
        FormatCase{"count_not_a_number", "g.txt", "\n0x3 3", kMatrix, 1, "", "",
                   Refused("g.txt:2", "the second point count is not a number (found 'x')")},
        FormatCase{"text_right_after_the_last_element_is_not_read", "g.txt", "2\n2\n0 1\n1 0x\n", kMatrix, 0,
                   MatrixText(2, {{1, 2}}), NamesText({"1", "2"}), ""},
        FormatCase{"element_not_a_number", "g.txt", "2\n2\n0 1\n1x 0\n", kMatrix, 1, "", "",
                   Refused("g.txt:4", "row 2, column 2 is not a number (found 'x')")},
        FormatCase{"second_sign", "g.txt", "2\n2\n0 -\n+1\n1 0\n", kMatrix, 1, "", "",
                   Refused("g.txt:4", "row 1, column 2 is not a number (found '+')")},
        FormatCase{"cut_short", "g.txt", "3\n3\n0 1 0\n1 0 1\n0 1\n", kMatrix, 1, "", "",
                   Refused("g.txt", "the file ends before row 3, column 3 of the 3 × 3 matrix")},
        FormatCase{"diagonal_at_its_line", "g.txt", "3\n3\n0 1 0\n1 1 1\n0 1 0\n", kMatrix, 1, "", "",
                   Refused("g.txt:4", "row 2, column 2 is not 0: no point is connected to itself")},
        FormatCase{"asymmetric_zero_below", "g.txt", "3\n3\n0 1 0\n1 0 1\n0 0 0\n", kMatrix, 1, "", "",
                   Refused("g.txt:5", "row 3, column 2 is 0 but row 2, column 3 is not: the matrix is not symmetric")},
        FormatCase{"asymmetric_in_a_row_of_another_layout", "g.txt", "2 2 0 1\n00 0\n", kMatrix, 1, "", "",
                   Refused("g.txt:2", "row 2, column 1 is 0 but row 1, column 2 is not: the matrix is not symmetric")},
        FormatCase{"asymmetric_one_below_in_free_layout", "g.txt", "3 3 0 0 0 0 0 0 1 0 0", kMatrix, 1, "", "",
                   Refused("g.txt:1", "row 3, column 1 is not 0 but row 1, column 3 is 0: the matrix is not symmetric")}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace converter_test
