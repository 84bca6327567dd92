// Node search: the nodes of a stored graph that pass a chain of text, label, pattern, entry-point,
// degree and relationship filters, in qualified-name order, cut to a limit.
#pragma once

#include <cstddef>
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

// How the edge filters group their reads: at most `nodes` candidates judged together (fewer when
// fewer slots are open under the limit). The degree filter alone holds about `kept_key_bytes` of
// outgoing keys between a chunk's outgoing and incoming reads before these cover what was read so
// far and go on; the relationship filter gathers about `edge_key_bytes` of the keys its lists name
// (with what it keeps of each) before it looks their edges up together.
struct DegreeChunking {
  size_t nodes = size_t{1} << 16;
  size_t kept_key_bytes = size_t{8} << 20;
  size_t edge_key_bytes = size_t{32} << 20;
};

Result<std::vector<Node>> search_nodes(GraphStore& store, const SearchParams& params);
// The same over any GraphReads (the function above passes its own a StoreReads).
Result<std::vector<Node>> search_nodes(GraphReads& reads, const SearchParams& params);
// The same with other chunk sizes; the answer and the lists read do not depend on them.
Result<std::vector<Node>> search_nodes(GraphReads& reads, const SearchParams& params,
                                       DegreeChunking chunking);

}  // namespace veltra
