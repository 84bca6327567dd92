// Node search: the nodes of a stored graph that pass a chain of text, label, pattern, entry-point,
// degree and relationship filters, in qualified-name order, cut to a limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "query/graph_reads.h"
#include "store/graph_store.h"

namespace veltra {

struct SearchParams {
  std::string query;
  std::optional<NodeLabel> label;
  std::optional<std::string> name_pattern;
  std::optional<std::string> relationship;  // upper-case store name of an edge type
  std::optional<uint32_t> limit;            // none means 50
  std::optional<uint32_t> max_degree;
  std::optional<bool> exclude_entry_points;
};

Result<std::vector<Node>> search_nodes(GraphStore& store, const SearchParams& params);
// The same over any GraphReads (the function above passes its own a StoreReads).
Result<std::vector<Node>> search_nodes(GraphReads& reads, const SearchParams& params);

}  // namespace veltra
