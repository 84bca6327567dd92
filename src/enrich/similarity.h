// Similarity: links functions and methods whose names are equal up to a "test_" prefix, a "_test"
// suffix and letter case, when they live in different files. Names only: no bodies and no scores.
//
// Budget. A name shared by n functions in n files yields n(n-1)/2 SIMILAR_TO edges, so a repository
// where every file defines the same name would otherwise grow quadratically. The pass first counts
// each group's cross-file pairs (the edges it would add). The budget is
//   max(1,000,000, 64 × number of candidates)          (candidates: Function and Method nodes)
// When the total is at most the budget, every group is linked. Otherwise whole groups are left out,
// the largest pair count first (equal counts: the smaller key in byte order first), until the total
// of the groups that remain is at most the budget. A group is linked completely or not at all, and
// the groups kept are linked exactly as they would be without the budget, in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_control.h"
#include "graph/code_graph.h"

namespace veltra {

inline constexpr uint64_t kSimilarityPairFloor = 1'000'000;
inline constexpr uint64_t kSimilarityPairsPerCandidate = 64;

// max(kSimilarityPairFloor, kSimilarityPairsPerCandidate × candidates).
uint64_t similarity_pair_budget(uint64_t candidates);

// One group as the budget sees it: its similarity key and its number of cross-file pairs.
struct SimilarityGroupSize {
  std::string_view key;
  uint64_t pairs;
};

// Which groups are linked under `budget`: one flag per group, in the order given (see above).
std::vector<bool> similarity_groups_within_budget(std::span<const SimilarityGroupSize> groups,
                                                  uint64_t budget);

// Adds SIMILAR_TO edges from the earlier to the later member of every pair of a kept group whose
// file_path values differ (two absent paths are equal). Groups are visited in the order their key
// first appears in node order, pairs in position order within a group.
void link_similar_functions(CodeGraph& graph, const RunControl* control = nullptr);

// The name without one leading "test_" and then one trailing "_test" (both case-sensitive), then
// lower-cased with full Unicode case mapping: Test_parse -> test_parse, test_x_test -> x.
std::string similarity_key(std::string_view name);

}  // namespace veltra
