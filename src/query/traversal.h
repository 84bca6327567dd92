// Graph traversal: shortest call paths and breadth-first fan-in/fan-out over a stored graph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "model/result_records.h"
#include "query/graph_reads.h"
#include "store/graph_store.h"

namespace veltra {

// The shortest chain of outgoing edges from `from_qn` to `to_qn` with at most `max_depth` edges
// ([] when none, or when either name has no node). The chain starts with the start node at depth 0
// and ends with the target, which may be the start itself when it lies on a cycle. Among equally
// short chains the first discovered wins, in queue order and the store's edge order.
Result<std::vector<FanEntry>> trace_path(GraphStore& store, const std::string& from_qn,
                                         const std::string& to_qn, uint32_t max_depth);
// The node itself, then every node within `depth` edges in breadth-first discovery order, each once,
// with the edge through which it was first reached. `direction` is "outbound" (outgoing edges),
// "inbound" (incoming) or "both" (outgoing, then incoming); any other text reads no edges.
Result<std::vector<FanEntry>> trace_fan(GraphStore& store, const std::string& qualified_name,
                                        const std::string& direction, uint32_t depth);
// trace_fan following only the edges whose type has its store name ("CALLS") in `edge_types` (a
// name of no type follows nothing), so that every depth counts edges of those types only; it stops
// once the answer holds `limit` entries (the start included; no limit when none).
Result<std::vector<FanEntry>> trace_typed(GraphStore& store, const std::string& qualified_name,
                                          const std::string& direction, uint32_t depth,
                                          const std::vector<std::string>& edge_types,
                                          std::optional<uint32_t> limit);
// The same three walks over any GraphReads (the functions above pass theirs a StoreReads).
Result<std::vector<FanEntry>> trace_path(GraphReads& reads, const std::string& from_qn,
                                         const std::string& to_qn, uint32_t max_depth);
Result<std::vector<FanEntry>> trace_fan(GraphReads& reads, const std::string& qualified_name,
                                        const std::string& direction, uint32_t depth);
Result<std::vector<FanEntry>> trace_typed(GraphReads& reads, const std::string& qualified_name,
                                          const std::string& direction, uint32_t depth,
                                          const std::vector<std::string>& edge_types,
                                          std::optional<uint32_t> limit);
// trace_fan from the node `function_name` resolves to ([] when it resolves to none); with
// `include_body`, each entry whose node has a file carries read_body_lines of it.
Result<std::vector<FanEntry>> trace_fan_with_body(GraphStore& store, const std::string& function_name,
                                                  const std::string& repo_path, const std::string& direction,
                                                  uint32_t depth, bool include_body);

// A name containing "::" is taken as a qualified name, unchanged. Otherwise the nodes named exactly
// `function_name`, or failing that those whose lower-cased name contains it lower-cased, are the
// candidates; the first Function, else Method, else Class, else any candidate in qualified-name
// order wins. None when there is no candidate.
Result<std::optional<std::string>> resolve_function_name(GraphStore& store, const std::string& function_name);

// Lines line_start..line_end (1-based, inclusive, cut at the end of the file) of the node's file,
// joined to `repo_path`, joined with "\n". None, never an error, when the node has no file, the file
// cannot be read, is not a regular file or is not UTF-8, or the range holds no line.
std::optional<std::string> read_body_lines(const std::string& repo_path, const Node& node);
// Sets the body of every entry whose node has a file, as read_body_lines would, reading each file
// once for all the entries that lie in it.
void attach_bodies(const std::string& repo_path, std::vector<FanEntry>& entries);

}  // namespace veltra
