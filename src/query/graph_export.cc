/*
 * Writes the stored graph to an ExportSink at one of two levels. The definition level writes every
 * node and edge. The file level writes File nodes with counted edges between files, each File
 * carrying how many nodes it contains. export_graph first resolves options.around through
 * name_candidates: a name that matches no node gives an empty export, and an ambiguous one gives
 * an error. With a start node, either level keeps only what lies within options.depth steps of it,
 * following edges in both directions. Only edge types in options.edge_types are used, and an empty
 * set means all types.
 */
#include "query/graph_export.h"

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_set>
#include <utility>

#include "query/text_match.h"
#include "store/keys.h"

namespace veltra {
namespace {

// Marks both an empty slot in FileEdgeCounts and a node that lies in no file.
constexpr uint32_t kNoFile = UINT32_MAX;

// Function before Method before Class before every other label.
size_t preference_rank(NodeLabel label) {
  switch (label) {
    case NodeLabel::Function:
      return 0;
    case NodeLabel::Method:
      return 1;
    case NodeLabel::Class:
      return 2;
    default:
      return 3;
  }
}

// An empty set selects every edge type.
bool chosen(const EdgeTypeSet& edge_types, EdgeType type) {
  return edge_types.none() || edge_types.test(static_cast<size_t>(type));
}

ExportNode export_node(Node&& node, uint64_t definitions) {
  return ExportNode{
      node.id,    node.label, std::move(node.name), std::move(node.qualified_name), std::move(node.file_path),
      definitions};
}

// The ids of the nodes a File node contains.
Result<std::vector<uint64_t>> contained_ids(GraphStore& store, uint64_t file_id) {
  Result<std::vector<Edge>> outgoing = store.edges_from(file_id);
  if (!outgoing) return std::move(outgoing).error();
  std::vector<uint64_t> ids;
  for (const Edge& edge : *outgoing) {
    // A File's ContainsFile edge to itself is not counted as contained.
    if (edge.edge_type == EdgeType::ContainsFile && edge.target_id != file_id) ids.push_back(edge.target_id);
  }
  return ids;
}

// Edges in the byte order of their store keys.
void sort_by_key(std::vector<ExportEdge>& edges) {
  // Each key is built once and sorted together with its position, so edges with equal keys keep
  // their input order.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(edges.size());
  for (size_t position = 0; position < edges.size(); ++position) {
    const ExportEdge& edge = edges[position];
    keys.emplace_back(edge_key(edge.source, edge.target, edge.type), position);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<ExportEdge> sorted;
  sorted.reserve(edges.size());
  for (const auto& entry : keys) sorted.push_back(edges[entry.second]);
  edges = std::move(sorted);
}

// The ids within `depth` steps of `start` over `neighbours(id, visit)`, which calls `visit` with each
// neighbour of `id`. Breadth first, so each id is reached by its shortest distance.
template <class Neighbours>
Result<std::unordered_set<uint64_t>> within_steps(uint64_t start, uint32_t depth, Neighbours&& neighbours) {
  // The start is reached at distance 0, so depth 0 yields only the start and depth 1 adds its
  // direct neighbours.
  std::unordered_set<uint64_t> reached{start};
  std::deque<std::pair<uint64_t, uint32_t>> queue{{start, 0}};
  while (!queue.empty()) {
    const uint64_t id = queue.front().first;
    const uint32_t distance = queue.front().second;
    queue.pop_front();
    // Ids at the full depth are kept but not expanded.
    if (distance >= depth) continue;
    Result<void> stepped = neighbours(id, [&](uint64_t neighbour) {
      // Only ids reached for the first time are queued, so cycles end.
      if (reached.insert(neighbour).second) queue.emplace_back(neighbour, distance + 1);
    });
    if (!stepped) return std::move(stepped).error();
  }
  return reached;
}

// The node `name` stands for: none when no node has it; a Walk error when several do equally well.
Result<std::optional<Node>> around_node(GraphStore& store, const std::string& name) {
  // Caps how many names the ambiguity message lists.
  constexpr size_t kListed = 10;
  Result<std::vector<std::string>> candidates = name_candidates(store, name, kListed);
  if (!candidates) return std::move(candidates).error();
  if (candidates->empty()) return std::optional<Node>();
  // For example, two Functions named "run" give "ambiguous name 'run': p::a.py::run,
  // p::b.py::run".
  if (candidates->size() > 1) {
    std::string message = "ambiguous name '" + name + "': ";
    for (size_t index = 0; index < candidates->size(); ++index) {
      if (index > 0) message += ", ";
      message += (*candidates)[index];
    }
    return CoreError::walk(std::move(message));
  }
  return store.get_node_by_qualified_name(candidates->front());
}

// ---- definition level ----

Result<void> export_definitions(GraphStore& store, const ExportOptions& options, ExportSink& sink) {
  std::vector<uint64_t> ids;
  // Nodes go to the sink as they are read; their ids are kept to filter the edges afterwards.
  Result<void> nodes = store.for_each_node([&](Node&& node) -> Result<void> {
    uint64_t definitions = 0;
    if (node.label == NodeLabel::File) {
      Result<std::vector<uint64_t>> contained = contained_ids(store, node.id);
      if (!contained) return std::move(contained).error();
      definitions = contained->size();
    }
    ids.push_back(node.id);
    sink.node(export_node(std::move(node), definitions));
    return {};
  });
  if (!nodes) return nodes;
  // Sorted so that membership is a binary search; an edge whose endpoint is not a stored node is
  // dropped.
  std::sort(ids.begin(), ids.end());
  const auto known = [&](uint64_t id) { return std::binary_search(ids.begin(), ids.end(), id); };
  return store.for_each_edge([&](Edge&& edge) -> Result<void> {
    if (chosen(options.edge_types, edge.edge_type) && known(edge.source_id) && known(edge.target_id)) {
      // Every definition-level edge has weight 1.
      sink.edge(ExportEdge{edge.source_id, edge.target_id, edge.edge_type, 1});
    }
    return {};
  });
}

// Calls `visit` with each neighbour of `id` along the chosen types, out then in.
template <class Visit>
Result<void> stored_neighbours(GraphStore& store, const EdgeTypeSet& edge_types, uint64_t id, Visit&& visit) {
  // Both directions are followed, so the neighbourhood ignores edge direction.
  for (bool outgoing : {true, false}) {
    Result<std::vector<Edge>> edges = outgoing ? store.edges_from(id) : store.edges_to(id);
    if (!edges) return std::move(edges).error();
    for (const Edge& edge : *edges) {
      if (chosen(edge_types, edge.edge_type)) visit(outgoing ? edge.target_id : edge.source_id);
    }
  }
  return {};
}

Result<void> export_definitions_around(GraphStore& store, const ExportOptions& options, const Node& start,
                                       ExportSink& sink) {
  auto reached = within_steps(start.id, options.depth, [&](uint64_t id, auto&& visit) {
    return stored_neighbours(store, options.edge_types, id, visit);
  });
  if (!reached) return std::move(reached).error();

  std::vector<Node> kept;
  for (uint64_t id : *reached) {
    Result<std::optional<Node>> node = store.get_node(id);
    if (!node) return std::move(node).error();
    // An id whose node is no longer found is dropped.
    if (*node) kept.push_back(std::move(**node));
  }
  // The reached set has no order, so sorting by qualified name makes the output repeatable.
  std::sort(kept.begin(), kept.end(),
            [](const Node& a, const Node& b) { return a.qualified_name < b.qualified_name; });
  std::unordered_set<uint64_t> kept_ids;
  for (const Node& node : kept) kept_ids.insert(node.id);

  std::vector<ExportEdge> edges;
  // Only outgoing edges are read: each edge between kept nodes appears in its source's list, so it
  // is found exactly once.
  for (Node& node : kept) {
    Result<std::vector<Edge>> outgoing = store.edges_from(node.id);
    if (!outgoing) return std::move(outgoing).error();
    uint64_t definitions = 0;
    for (const Edge& edge : *outgoing) {
      if (node.label == NodeLabel::File && edge.edge_type == EdgeType::ContainsFile &&
          edge.target_id != node.id)
        ++definitions;
      if (chosen(options.edge_types, edge.edge_type) && kept_ids.contains(edge.target_id))
        edges.push_back(ExportEdge{edge.source_id, edge.target_id, edge.edge_type, 1});
    }
    sink.node(export_node(std::move(node), definitions));
  }
  // Edges are sent only after all nodes.
  sort_by_key(edges);
  for (const ExportEdge& edge : edges) sink.edge(edge);
  return {};
}

// ---- file level ----

// Counts per (source file, target file, type) in one open-addressed table: the file-level scan adds to
// it once per stored edge, so it has to be cheap. Grows at half full; holds only the keys seen.
class FileEdgeCounts {
 public:
  struct Entry {
    // A slot is empty while source is kNoFile, so kNoFile cannot serve as a real source position.
    uint32_t source = kNoFile;
    uint32_t target = 0;
    EdgeType type = EdgeType::Calls;
    uint64_t count = 0;
  };

  void add(uint32_t source, uint32_t target, EdgeType type) {
    // Growing before the insert keeps the table at most half full, so probing always finds an
    // empty slot. The first add allocates 1024 slots, and the 513th distinct key doubles them to
    // 2048.
    if (2 * (size_ + 1) > slots_.size()) grow();
    Entry& entry = slot_of(source, target, type);
    if (entry.source == kNoFile) {
      entry = Entry{source, target, type, 0};
      ++size_;
    }
    // A new entry starts at 0, so its first add leaves a count of 1.
    ++entry.count;
  }

  // Calls `visit` with every entry, in no particular order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (const Entry& entry : slots_) {
      if (entry.source != kNoFile) visit(entry);
    }
  }

 private:
  Entry& slot_of(uint32_t source, uint32_t target, EdgeType type) {
    // Source and target fill the 64 bits and the type is XORed into the top bits. The multiply and
    // shift then spread the key, and the power-of-two size lets a mask pick the slot.
    const uint64_t key = (uint64_t{source} << 32 | target) ^ (uint64_t{static_cast<uint8_t>(type)} << 59);
    size_t position = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (slots_.size() - 1);
    while (true) {
      Entry& entry = slots_[position];
      if (entry.source == kNoFile || (entry.source == source && entry.target == target && entry.type == type))
        return entry;
      // Linear probing that wraps past the last slot.
      position = (position + 1) & (slots_.size() - 1);
    }
  }

  // Every occupied entry is re-placed in the doubled table; size_ is unchanged.
  void grow() {
    std::vector<Entry> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Entry{});
    for (const Entry& entry : old) {
      if (entry.source != kNoFile) slot_of(entry.source, entry.target, entry.type) = entry;
    }
  }

  std::vector<Entry> slots_;
  size_t size_ = 0;
};

// The file graph: the File nodes in qualified-name order and the edges between files, counted.
struct FileGraph {
  std::vector<ExportNode> files;
  FileEdgeCounts counts;
};

// Every File and each node it contains map to that File's position in graph.files. Each chosen
// edge whose ends lie in two different files adds one to the count for its (source file, target
// file, type).
Result<FileGraph> build_file_graph(GraphStore& store, const EdgeTypeSet& edge_types) {
  FileGraph graph;
  // (node id, position of its file in graph.files), for File nodes and the nodes they contain.
  std::vector<std::pair<uint64_t, uint32_t>> file_of;
  Result<void> nodes = store.for_each_node([&](Node&& node) -> Result<void> {
    if (node.label != NodeLabel::File) return {};
    Result<std::vector<uint64_t>> contained = contained_ids(store, node.id);
    if (!contained) return std::move(contained).error();
    const auto position = static_cast<uint32_t>(graph.files.size());
    file_of.emplace_back(node.id, position);
    for (uint64_t id : *contained) file_of.emplace_back(id, position);
    graph.files.push_back(export_node(std::move(node), contained->size()));
    return {};
  });
  if (!nodes) return std::move(nodes).error();
  // A node listed twice (a file contained by another, or by two files) keeps its first file.
  std::stable_sort(file_of.begin(), file_of.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Ids are handed out densely, so a table by id is usually small; its size is bounded by the entries
  // actually held, whatever ids a damaged store names.
  const uint64_t largest_id = file_of.empty() ? 0 : file_of.back().first;
  std::vector<uint32_t> by_id;
  // A direct table is used when ids are dense enough; for example, 1000 entries with a largest id
  // of 3000 fit, since 3000 < 5024. Otherwise lookup falls back to a binary search over file_of.
  if (largest_id < 4 * uint64_t{file_of.size()} + 1024) {
    by_id.assign(largest_id + 1, kNoFile);
    // Filled from the back, so the first entry for an id in the stable order is written last and
    // wins.
    for (auto entry = file_of.rbegin(); entry != file_of.rend(); ++entry) by_id[entry->first] = entry->second;
  }
  const auto file_position = [&](uint64_t id) {
    // When the table exists, an id past its end lies in no file. On the search path, lower_bound
    // finds the first entry of an id, matching the table's choice.
    if (!by_id.empty() || file_of.empty()) return id < by_id.size() ? by_id[id] : kNoFile;
    const auto found =
        std::lower_bound(file_of.begin(), file_of.end(), id,
                         [](const auto& entry, uint64_t wanted) { return entry.first < wanted; });
    return found != file_of.end() && found->first == id ? found->second : kNoFile;
  };

  Result<void> edges = store.for_each_edge([&](Edge&& edge) -> Result<void> {
    if (!chosen(edge_types, edge.edge_type)) return {};
    const uint32_t source = file_position(edge.source_id);
    const uint32_t target = file_position(edge.target_id);
    // Edges within one file, or touching a node outside every file, are not counted.
    if (source == kNoFile || target == kNoFile || source == target) return {};
    graph.counts.add(source, target, edge.edge_type);
    return {};
  });
  if (!edges) return std::move(edges).error();
  return graph;
}

Result<void> export_files(GraphStore& store, const ExportOptions& options, std::optional<Node> start,
                          ExportSink& sink) {
  Result<FileGraph> graph = build_file_graph(store, options.edge_types);
  if (!graph) return std::move(graph).error();
  std::vector<ExportNode>& files = graph->files;

  std::vector<bool> kept(files.size(), true);
  if (start) {
    uint32_t start_position = kNoFile;
    for (uint32_t position = 0; position < files.size(); ++position) {
      if (files[position].id == start->id) start_position = position;
    }
    if (start_position == kNoFile) {
      // A node in a file: the File node whose ContainsFile edge enters it.
      Result<std::vector<Edge>> incoming = store.edges_to(start->id);
      if (!incoming) return std::move(incoming).error();
      for (const Edge& edge : *incoming) {
        // The first ContainsFile edge that names a listed File decides; later ones are skipped.
        if (edge.edge_type != EdgeType::ContainsFile || start_position != kNoFile) continue;
        for (uint32_t position = 0; position < files.size(); ++position) {
          if (files[position].id == edge.source_id) start_position = position;
        }
      }
    }
    // A start node that is in no file gives an empty export, not an error.
    if (start_position == kNoFile) return {};

    // Each counted pair links both files, making the file neighbourhood undirected; a pair counted
    // under several types appears several times.
    std::vector<std::vector<uint32_t>> neighbours(files.size());
    graph->counts.for_each([&](const FileEdgeCounts::Entry& entry) {
      neighbours[entry.source].push_back(entry.target);
      neighbours[entry.target].push_back(entry.source);
    });
    // Sorting makes the walk independent of the hash table's slot order.
    for (auto& list : neighbours) std::sort(list.begin(), list.end());
    auto reached =
        within_steps(start_position, options.depth, [&](uint64_t position, auto&& visit) -> Result<void> {
          for (uint32_t neighbour : neighbours[position]) visit(neighbour);
          return {};
        });
    if (!reached) return std::move(reached).error();
    for (uint32_t position = 0; position < files.size(); ++position)
      kept[position] = reached->contains(position);
  }

  std::vector<ExportEdge> edges;
  graph->counts.for_each([&](const FileEdgeCounts::Entry& entry) {
    // The weight is the number of stored edges that the pair counted.
    if (kept[entry.source] && kept[entry.target])
      edges.push_back(ExportEdge{files[entry.source].id, files[entry.target].id, entry.type, entry.count});
  });
  sort_by_key(edges);
  for (uint32_t position = 0; position < files.size(); ++position) {
    // Files are sent in graph.files order.
    if (kept[position]) sink.node(files[position]);
  }
  for (const ExportEdge& edge : edges) sink.edge(edge);
  return {};
}

}  // namespace

// A name with "::" is only checked as an exact qualified name; a result with more than one name
// means the name is ambiguous.
Result<std::vector<std::string>> name_candidates(GraphStore& store, const std::string& name, size_t limit) {
  if (name.find("::") != std::string::npos) {
    Result<std::optional<Node>> node = store.get_node_by_qualified_name(name);
    if (!node) return std::move(node).error();
    if (!*node) return std::vector<std::string>{};
    return std::vector<std::string>{name};
  }
  // Per rank, the first `limit` exact, containing and ending candidates, in qualified-name order.
  std::array<std::vector<std::string>, 4> exact, containing, ending;
  const LowerCaseNeedle needle(name);
  // Set only for a dotted name; for example, "Cls.run" matches qualified names ending in
  // "::Cls.run".
  const std::string suffix = name.find('.') != std::string::npos ? "::" + name : std::string();
  Result<void> scanned = store.for_each_node([&](Node&& node) -> Result<void> {
    const size_t rank = preference_rank(node.label);
    // Each node lands in at most one kind: an exact name match first, else a containing match,
    // else a suffix match. Each (kind, rank) list stops at `limit`.
    if (node.name == name) {
      if (exact[rank].size() < limit) exact[rank].push_back(std::move(node.qualified_name));
    } else if (containing[rank].size() < limit && needle.occurs_in(node.name)) {
      containing[rank].push_back(std::move(node.qualified_name));
    } else if (!suffix.empty() && ending[rank].size() < limit && node.qualified_name.ends_with(suffix)) {
      ending[rank].push_back(std::move(node.qualified_name));
    }
    return {};
  });
  if (!scanned) return std::move(scanned).error();
  // Every exact candidate outranks every containing one, and both outrank suffix matches; within a
  // kind, the lowest label rank with any candidate is returned whole.
  for (auto* ranks : {&exact, &containing, &ending}) {
    for (std::vector<std::string>& candidates : *ranks) {
      if (!candidates.empty()) return std::move(candidates);
    }
  }
  return std::vector<std::string>{};
}

Result<void> export_graph(GraphStore& store, const ExportOptions& options, ExportSink& sink) {
  std::optional<Node> start;
  // A name that resolves to no node ends the export early with an empty result.
  if (options.around) {
    Result<std::optional<Node>> found = around_node(store, *options.around);
    if (!found) return std::move(found).error();
    if (!*found) return {};
    start = std::move(*found);
  }
  if (options.level == ExportLevel::File) return export_files(store, options, std::move(start), sink);
  if (start) return export_definitions_around(store, options, *start, sink);
  return export_definitions(store, options, sink);
}

}  // namespace veltra
