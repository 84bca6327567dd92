#include "query/node_search.h"

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/unicode_text.h"
#include "query/text_match.h"

namespace veltra {
namespace {

constexpr uint32_t kDefaultLimit = 50;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Byte-exact, case-sensitive: "Main" and "TEST_x" are not entry points.
bool is_entry_point(const Node& node) {
  const std::string_view name = node.name;
  return name == "main" || name == "__main__" || name == "__init__" || starts_with(name, "test_") ||
         starts_with(name, "Test") || node.label == NodeLabel::Route;
}

// RE2's memory budget for one compiled name pattern. Each Unicode \w costs about 1400 program
// instructions, so RE2's default (8 MiB) refuses \w{1000} and (?:\w{100}){10}; both fit in 32 MiB.
constexpr int64_t kNamePatternMaxMem = int64_t{32} << 20;
// A pattern whose rewritten text is longer than this is far beyond what kNamePatternMaxMem can
// compile; it counts as not compiling without being parsed, which alone would cost several times
// its size in memory ("\w" written 50000 times is 600 MiB of text).
constexpr size_t kMaxRewrittenPatternBytes = size_t{16} << 20;

// The compiled name pattern, or null when there is none or RE2 rejects it (look-around,
// back-references, syntax errors, more than kNamePatternMaxMem): a rejected pattern lets every node
// pass.
std::unique_ptr<RE2> compile_name_pattern(const std::optional<std::string>& pattern) {
  if (!pattern) return nullptr;
  const std::optional<std::string> rewritten =
      with_unicode_classes_within(*pattern, kMaxRewrittenPatternBytes);
  if (!rewritten) return nullptr;
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kNamePatternMaxMem);
  auto compiled = std::make_unique<RE2>(*rewritten, options);
  if (!compiled->ok()) return nullptr;
  return compiled;
}

// A failed read counts as no edges.
std::vector<Edge> edges_or_none(Result<std::vector<Edge>> edges) {
  if (!edges.ok()) return {};
  return std::move(edges).value();
}

bool touches_type(const std::vector<Edge>& edges, EdgeType wanted) {
  return std::any_of(edges.begin(), edges.end(), [&](const Edge& edge) { return edge.edge_type == wanted; });
}

// A list that cannot be read counts as no edges.
std::vector<std::string> keys_or_none(Result<std::vector<std::string>> keys) {
  return keys ? std::move(keys).value() : std::vector<std::string>{};
}

// The degree filter alone. A node's degree counts the listed edges that are stored and read without
// failure, so it is at most the number of keys its two lists hold: a node whose lists hold no more
// keys than the limit passes without a lookup of any edge. Otherwise the edges of a list are looked
// up (once), and the incoming list is read only when the outgoing edges leave the answer open.
bool within_degree(GraphReads& reads, uint64_t id, uint32_t max_degree) {
  const std::vector<std::string> outgoing_keys = keys_or_none(reads.edge_keys_from(id));
  std::optional<size_t> outgoing;
  if (outgoing_keys.size() > max_degree) {
    outgoing = edges_or_none(reads.edges_named(outgoing_keys)).size();
    if (*outgoing > max_degree) return false;
  }
  const std::vector<std::string> incoming_keys = keys_or_none(reads.edge_keys_to(id));
  if (outgoing_keys.size() + incoming_keys.size() <= max_degree) return true;
  if (!outgoing) outgoing = edges_or_none(reads.edges_named(outgoing_keys)).size();
  return *outgoing + edges_or_none(reads.edges_named(incoming_keys)).size() <= max_degree;
}

// The degree and relationship filters (called when either is set). Both look at one read of each
// list. The incoming edges are read only when the outgoing ones leave the answer open: a node
// already over the degree limit fails, and one already touching the type passes when no degree
// limit applies, whatever its incoming edges are.
bool passes_edge_filters(GraphReads& reads, uint64_t id, std::optional<uint32_t> max_degree,
                         std::optional<EdgeType> wanted) {
  if (!wanted) return within_degree(reads, id, *max_degree);
  const std::vector<Edge> outgoing = edges_or_none(reads.edges_from(id));
  if (max_degree && outgoing.size() > *max_degree) return false;
  const bool touched = touches_type(outgoing, *wanted);
  if (touched && !max_degree) return true;
  const std::vector<Edge> incoming = edges_or_none(reads.edges_to(id));
  if (max_degree && outgoing.size() + incoming.size() > *max_degree) return false;
  return touched || touches_type(incoming, *wanted);
}

}  // namespace

// The filters apply in their stated order, but node by node: every filter looks at one node only
// and keeps the store order, so stopping at the limit gives exactly the first `limit` nodes that
// survive them all, without reading the edges of nodes that would be cut anyway.
Result<std::vector<Node>> search_nodes(GraphStore& store, const SearchParams& params) {
  StoreReads reads(store);
  return search_nodes(reads, params);
}

Result<std::vector<Node>> search_nodes(GraphReads& reads, const SearchParams& params) {
  const uint32_t limit = params.limit.value_or(kDefaultLimit);
  Result<std::vector<Node>> all = reads.all_nodes();
  if (!all.ok()) return std::move(all).error();

  const LowerCaseNeedle query(params.query);
  const std::unique_ptr<RE2> name_pattern = compile_name_pattern(params.name_pattern);
  const bool exclude_entry_points = params.exclude_entry_points.value_or(false);
  std::optional<EdgeType> wanted;
  if (params.relationship) {
    wanted = edge_type_from_store_name(*params.relationship);
    // A text that names no edge type matches no edge, so nothing survives.
    if (!wanted) return std::vector<Node>{};
  }

  std::vector<Node> found;
  for (Node& node : all.value()) {
    if (found.size() >= limit) break;
    if (!query.occurs_in(node.name) && !query.occurs_in(node.qualified_name)) continue;
    if (params.label && node.label != *params.label) continue;
    if (name_pattern && !RE2::PartialMatch(node.name, *name_pattern)) continue;
    if (exclude_entry_points && is_entry_point(node)) continue;
    if ((params.max_degree || wanted) && !passes_edge_filters(reads, node.id, params.max_degree, wanted))
      continue;
    found.push_back(std::move(node));
  }
  return found;
}

}  // namespace veltra
