// Similarity: links functions and methods whose names are equal up to a "test_" prefix, a "_test"
// suffix and letter case, when they live in different files. Names only: no bodies, no scores, no
// cap on group size — a name shared by n functions in n files yields n(n-1)/2 SIMILAR_TO edges.
#pragma once

#include <string>
#include <string_view>

#include "graph/code_graph.h"

namespace veltra {

// Adds SIMILAR_TO edges from the earlier to the later member of every pair of a group whose
// file_path values differ (two absent paths are equal). Groups are visited in the order their key
// first appears in node order, pairs in position order within a group.
void link_similar_functions(CodeGraph& graph);

// The name without one leading "test_" and then one trailing "_test" (both case-sensitive), then
// lower-cased with full Unicode case mapping: Test_parse -> test_parse, test_x_test -> x.
std::string similarity_key(std::string_view name);

}  // namespace veltra
