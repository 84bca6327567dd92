#include "query/node_search.h"

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/unicode_text.h"
#include "query/text_match.h"
#include "store/keys.h"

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

// A list that cannot be read counts as no edges.
std::vector<std::string> keys_or_none(Result<std::vector<std::string>> keys) {
  return keys ? std::move(keys).value() : std::vector<std::string>{};
}

// The positions of `ids` in ascending byte order of their list keys (the decimal id texts).
std::vector<size_t> key_order(const std::vector<uint64_t>& ids) {
  std::vector<std::string> keys(ids.size());
  for (size_t index = 0; index < ids.size(); ++index) append_id_key(ids[index], keys[index]);
  std::vector<size_t> order(ids.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  return order;
}

// The degree filter alone. A node's degree counts the listed edges that are stored and read without
// failure, so it is at most the number of keys its two lists hold: a node whose lists hold no more
// keys than the limit passes without a lookup of any edge. Otherwise the edges of a list are looked
// up (once), and the incoming list is read only when the outgoing edges leave the answer open.
//
// Candidates are judged a chunk at a time, and each of the two reads sweeps the chunk in ascending
// order of the lists' keys (the decimal id texts, compared as bytes), the order the adjacency
// tables keep them in: the store finds each list by stepping forward from the one before instead of
// looking it up from the root of its table (edge_keys_from_each). Between the sweeps a node keeps
// its outgoing key count and, once looked up, its outgoing edge count. Its outgoing keys are kept
// too, but only when the incoming list may still need them (see kMaxListedKeys) and only up to the
// chunking's kept_key_bytes for the whole chunk: when that is spent, the sweeps cover the part read
// so far and go on after it.
class DegreeFilter {
 public:
  DegreeFilter(GraphReads& reads, uint32_t max_degree, DegreeChunking sizes)
      : reads_(reads), max_degree_(max_degree), sizes_(sizes) {}

  size_t chunk_nodes() const { return std::max<size_t>(sizes_.nodes, 1); }

  // Whether each of `ids` is within the limit, in their order. Every node is judged exactly as it
  // would be alone, with the same reads.
  std::vector<bool> within(const std::vector<uint64_t>& ids) {
    order_ = key_order(ids);
    sorted_ids_.clear();
    for (size_t index : order_) sorted_ids_.push_back(ids[index]);
    states_.assign(ids.size(), State{});
    for (size_t next = 0; next < order_.size();) {
      const size_t end = read_outgoing(next);
      read_incoming(next, end);
      next = end;
    }
    std::vector<bool> passed(ids.size());
    for (size_t index = 0; index < ids.size(); ++index)
      passed[index] = states_[index].verdict == Verdict::Passed;
    return passed;
  }

 private:
  // A stored list is one SQLite value (never over 2^31 - 1 bytes) holding its u64 count and at least
  // the u64 length of every key, so no list names more keys than this. A node whose outgoing list
  // leaves at least this much room under the limit passes whatever its incoming list holds.
  static constexpr uint64_t kMaxListedKeys = ((uint64_t{1} << 31) - 1 - 8) / 8;

  enum class Verdict : uint8_t { Open, Passed, Failed };
  struct State {
    Verdict verdict = Verdict::Open;
    size_t outgoing_keys = 0;
    std::optional<size_t> outgoing_edges;
    bool kept = false;  // its outgoing keys are kept, from kept_ends_[first_kept] on
    size_t first_kept = 0;
  };

  size_t kept_size() const { return kept_bytes_.size() + kept_ends_.size() * sizeof(size_t); }

  // Reads the outgoing lists from position `next` of the key order on, until the chunk ends or the
  // kept keys fill their budget (always at least one list); returns where it stopped.
  size_t read_outgoing(size_t next) {
    kept_bytes_.clear();
    kept_ends_.clear();
    size_t end = next;
    reads_.edge_keys_from_each(std::span(sorted_ids_).subspan(next),
                               [&](size_t, Result<std::vector<std::string>>&& listed) {
                                 State& state = states_[order_[end++]];
                                 const std::vector<std::string> keys = keys_or_none(std::move(listed));
                                 state.outgoing_keys = keys.size();
                                 if (keys.empty()) {
                                   state.outgoing_edges = 0;
                                 } else if (keys.size() > max_degree_) {
                                   state.outgoing_edges = edges_or_none(reads_.edges_named(keys)).size();
                                   if (*state.outgoing_edges > max_degree_) state.verdict = Verdict::Failed;
                                 } else if (max_degree_ - keys.size() < kMaxListedKeys) {
                                   state.kept = true;
                                   state.first_kept = kept_ends_.size();
                                   for (const std::string& key : keys) {
                                     kept_bytes_.append(key);
                                     kept_ends_.push_back(kept_bytes_.size());
                                   }
                                 }
                                 return kept_size() < sizes_.kept_key_bytes;
                               });
    return end;
  }

  std::vector<std::string> kept_keys(const State& state) const {
    std::vector<std::string> keys;
    keys.reserve(state.outgoing_keys);
    size_t begin = state.first_kept == 0 ? 0 : kept_ends_[state.first_kept - 1];
    for (size_t index = state.first_kept; index < state.first_kept + state.outgoing_keys; ++index) {
      keys.emplace_back(kept_bytes_, begin, kept_ends_[index] - begin);
      begin = kept_ends_[index];
    }
    return keys;
  }

  // The outgoing edge count of a node whose keys were kept. A node whose keys were not kept cannot
  // get here from a store (its lists would have to name more keys than a value can hold); a reader
  // that hands out longer lists has its outgoing list read a second time.
  size_t outgoing_edges(uint64_t id, const State& state) {
    if (state.kept) return edges_or_none(reads_.edges_named(kept_keys(state))).size();
    return edges_or_none(reads_.edges_named(keys_or_none(reads_.edge_keys_from(id)))).size();
  }

  void read_incoming(size_t begin, size_t end) {
    open_.clear();
    open_ids_.clear();
    for (size_t position = begin; position < end; ++position) {
      if (states_[order_[position]].verdict != Verdict::Open) continue;
      open_.push_back(order_[position]);
      open_ids_.push_back(sorted_ids_[position]);
    }
    reads_.edge_keys_to_each(open_ids_, [&](size_t position, Result<std::vector<std::string>>&& listed) {
      State& state = states_[open_[position]];
      const std::vector<std::string> keys = keys_or_none(std::move(listed));
      if (state.outgoing_keys + keys.size() <= max_degree_) {
        state.verdict = Verdict::Passed;
        return true;
      }
      if (!state.outgoing_edges) state.outgoing_edges = outgoing_edges(open_ids_[position], state);
      const size_t incoming_edges = edges_or_none(reads_.edges_named(keys)).size();
      state.verdict =
          *state.outgoing_edges + incoming_edges <= max_degree_ ? Verdict::Passed : Verdict::Failed;
      return true;
    });
  }

  GraphReads& reads_;
  const uint32_t max_degree_;
  const DegreeChunking sizes_;
  // The chunk's candidates in key order (indexes into the chunk, and their ids), what is known of
  // each, and those whose incoming list is still to be read (indexes, ids).
  std::vector<size_t> order_;
  std::vector<uint64_t> sorted_ids_;
  std::vector<State> states_;
  std::vector<size_t> open_;
  std::vector<uint64_t> open_ids_;
  // The outgoing keys kept in this sweep, end to end, and where each one ends.
  std::string kept_bytes_;
  std::vector<size_t> kept_ends_;
};

// The relationship filter, with the degree filter when that is set too. Both look at one read of
// each list, and every edge a list names is looked up, as edges_from and edges_to read them (a list
// that cannot be read, or one of whose edges cannot be, counts as no edges). The incoming edges are
// read only when the outgoing ones leave the answer open: a node already over the degree limit
// fails, and one already touching the type passes when no degree limit applies, whatever its
// incoming edges are.
//
// Candidates are judged a chunk at a time: first their outgoing lists, then the incoming lists of
// the nodes still open, each swept in ascending key order (edge_keys_from_each, edge_keys_to_each).
// The keys the lists name are gathered, up to the chunking's edge_key_bytes, sorted, and looked up
// together in ascending order (edge_named_each), so that the store finds each edge by stepping
// forward from the one before. Between the reads a node keeps only its edge count and whether an
// edge had the type, for each direction.
class RelationshipFilter {
 public:
  RelationshipFilter(GraphReads& reads, EdgeType wanted, std::optional<uint32_t> max_degree,
                     DegreeChunking sizes)
      : reads_(reads), wanted_(wanted), max_degree_(max_degree), sizes_(sizes) {}

  size_t chunk_nodes() const { return std::max<size_t>(sizes_.nodes, 1); }

  // Whether each of `ids` passes, in their order. Every node is judged exactly as it would be alone,
  // with the same list reads.
  std::vector<bool> passes(const std::vector<uint64_t>& ids) {
    states_.assign(ids.size(), State{});
    std::vector<size_t> members = key_order(ids);
    std::vector<uint64_t> member_ids;
    for (size_t index : members) member_ids.push_back(ids[index]);
    read_lists(Direction::Outgoing, members, member_ids);
    for (State& state : states_) {
      const size_t outgoing = state.outgoing.edges();
      if (max_degree_ && outgoing > *max_degree_) {
        state.verdict = Verdict::Failed;
      } else if (state.outgoing.touched() && !max_degree_) {
        state.verdict = Verdict::Passed;
      }
    }
    std::vector<size_t> open;
    std::vector<uint64_t> open_ids;
    for (size_t position = 0; position < members.size(); ++position) {
      if (states_[members[position]].verdict != Verdict::Open) continue;
      open.push_back(members[position]);
      open_ids.push_back(member_ids[position]);
    }
    members = {};
    member_ids = {};
    read_lists(Direction::Incoming, open, open_ids);
    for (size_t index : open) {
      State& state = states_[index];
      const bool over = max_degree_ && state.outgoing.edges() + state.incoming.edges() > *max_degree_;
      const bool touched = state.outgoing.touched() || state.incoming.touched();
      state.verdict = !over && touched ? Verdict::Passed : Verdict::Failed;
    }
    std::vector<bool> passed(ids.size());
    for (size_t index = 0; index < ids.size(); ++index)
      passed[index] = states_[index].verdict == Verdict::Passed;
    return passed;
  }

 private:
  enum class Direction : uint8_t { Outgoing, Incoming };
  enum class Verdict : uint8_t { Open, Passed, Failed };
  // What the lookups of one list's edges found.
  struct Tally {
    size_t found = 0;
    bool typed = false;   // an edge found has the wanted type
    bool failed = false;  // a lookup failed: the list counts as no edges
    size_t edges() const { return failed ? 0 : found; }
    bool touched() const { return !failed && typed; }
  };
  struct State {
    Verdict verdict = Verdict::Open;
    Tally outgoing, incoming;
  };
  // A gathered key, sorted by its first sixteen bytes (as two big-endian numbers, zero-padded) and
  // only where those are equal by its whole text.
  struct SortedKey {
    uint64_t high, low;
    size_t index;
  };
  // What a gathered key costs besides its bytes: where it ends, whose it is, and its place in the
  // sorted order.
  static constexpr size_t kKeyOverhead = 2 * sizeof(size_t) + sizeof(SortedKey) + sizeof(std::string_view);

  // Reads the lists of `members` (indexes into the chunk, in key order; `ids` their ids), a run of
  // lists at a time whose keys fit the budget (always at least one list), and looks each run's edges up.
  void read_lists(Direction direction, const std::vector<size_t>& members, const std::vector<uint64_t>& ids) {
    for (size_t next = 0; next < ids.size();) {
      clear_gathered();
      size_t end = next;
      const auto gather = [&](size_t, Result<std::vector<std::string>>&& listed) {
        const size_t owner = members[end++];
        for (const std::string& key : keys_or_none(std::move(listed))) {
          key_bytes_.append(key);
          key_ends_.push_back(key_bytes_.size());
          key_owners_.push_back(owner);
        }
        return key_bytes_.size() + key_ends_.size() * kKeyOverhead < sizes_.edge_key_bytes;
      };
      const std::span<const uint64_t> rest = std::span(ids).subspan(next);
      if (direction == Direction::Outgoing) {
        reads_.edge_keys_from_each(rest, gather);
      } else {
        reads_.edge_keys_to_each(rest, gather);
      }
      look_up_gathered(direction);
      next = end;
    }
    clear_gathered();
  }

  std::string_view gathered_key(size_t index) const {
    const size_t begin = index == 0 ? 0 : key_ends_[index - 1];
    return std::string_view(key_bytes_).substr(begin, key_ends_[index] - begin);
  }

  void look_up_gathered(Direction direction) {
    sorted_.clear();
    const auto big_endian = [](std::string_view key, size_t from) {
      uint64_t number = 0;
      for (size_t byte = from; byte < from + 8; ++byte)
        number = (number << 8) | (byte < key.size() ? static_cast<uint8_t>(key[byte]) : 0);
      return number;
    };
    for (size_t index = 0; index < key_ends_.size(); ++index) {
      const std::string_view key = gathered_key(index);
      sorted_.push_back({big_endian(key, 0), big_endian(key, 8), index});
    }
    const auto before = [&](const SortedKey& a, const SortedKey& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      return gathered_key(a.index) < gathered_key(b.index);
    };
    if (direction == Direction::Outgoing) {
      // The keys of an outgoing list begin with its node's id and a colon: lists in key order are
      // nearly in the order of their keys already, and sorting each list on its own leaves only a
      // step back now and then (from the keys of "1000" to those of "10000").
      for (size_t begin = 0; begin < sorted_.size();) {
        size_t end = begin + 1;
        while (end < sorted_.size() && key_owners_[end] == key_owners_[begin]) ++end;
        std::sort(sorted_.begin() + static_cast<ptrdiff_t>(begin),
                  sorted_.begin() + static_cast<ptrdiff_t>(end), before);
        begin = end;
      }
    } else {
      std::sort(sorted_.begin(), sorted_.end(), before);
    }
    views_.clear();
    for (const SortedKey& key : sorted_) views_.push_back(gathered_key(key.index));
    reads_.edge_named_each(views_, [&](size_t position, Result<std::optional<Edge>>&& edge) {
      State& state = states_[key_owners_[sorted_[position].index]];
      Tally& tally = direction == Direction::Outgoing ? state.outgoing : state.incoming;
      if (!edge) {
        tally.failed = true;
      } else if (*edge) {
        ++tally.found;
        if ((*edge)->edge_type == wanted_) tally.typed = true;
      }
      return true;
    });
  }

  void clear_gathered() {
    key_bytes_.clear();
    key_ends_.clear();
    key_owners_.clear();
    sorted_.clear();
    views_.clear();
  }

  GraphReads& reads_;
  const EdgeType wanted_;
  const std::optional<uint32_t> max_degree_;
  const DegreeChunking sizes_;
  std::vector<State> states_;
  // The keys gathered from a run of lists, end to end, where each one ends and whose list named it
  // (an index into the chunk); their sorted order and the keys in that order.
  std::string key_bytes_;
  std::vector<size_t> key_ends_;
  std::vector<size_t> key_owners_;
  std::vector<SortedKey> sorted_;
  std::vector<std::string_view> views_;
};

}  // namespace

// The filters apply in their stated order and keep the store order, so stopping at the limit gives
// exactly the first `limit` nodes that survive them all, without reading the edges of nodes that
// would be cut anyway. The edge filters (degree, relationship, or both) judge the candidates that
// pass the filters before them a chunk at a time, each chunk no larger than the slots still open:
// every node of a chunk would be examined one at a time too, so the lists read are the same, only in
// another order.
Result<std::vector<Node>> search_nodes(GraphStore& store, const SearchParams& params) {
  StoreReads reads(store);
  return search_nodes(reads, params);
}

Result<std::vector<Node>> search_nodes(GraphReads& reads, const SearchParams& params) {
  return search_nodes(reads, params, DegreeChunking{});
}

Result<std::vector<Node>> search_nodes(GraphReads& reads, const SearchParams& params,
                                       DegreeChunking chunking) {
  const uint32_t limit = params.limit.value_or(kDefaultLimit);
  Result<std::vector<Node>> all = reads.all_nodes();
  if (!all.ok()) return std::move(all).error();
  std::vector<Node>& nodes = all.value();

  const LowerCaseNeedle query(params.query);
  const std::unique_ptr<RE2> name_pattern = compile_name_pattern(params.name_pattern);
  const bool exclude_entry_points = params.exclude_entry_points.value_or(false);
  std::optional<EdgeType> wanted;
  if (params.relationship) {
    wanted = edge_type_from_store_name(*params.relationship);
    // A text that names no edge type matches no edge, so nothing survives.
    if (!wanted) return std::vector<Node>{};
  }
  DegreeFilter degree(reads, params.max_degree.value_or(0), chunking);
  std::optional<RelationshipFilter> relationship;
  if (wanted) relationship.emplace(reads, *wanted, params.max_degree, chunking);
  const bool by_chunks = params.max_degree || wanted;
  const size_t chunk_nodes = relationship ? relationship->chunk_nodes() : degree.chunk_nodes();

  std::vector<Node> found;
  std::vector<size_t> chunk;  // indexes into `nodes`
  std::vector<uint64_t> chunk_ids;
  const auto judge_chunk = [&] {
    chunk_ids.clear();
    for (size_t index : chunk) chunk_ids.push_back(nodes[index].id);
    const std::vector<bool> passed =
        relationship ? relationship->passes(chunk_ids) : degree.within(chunk_ids);
    for (size_t position = 0; position < chunk.size(); ++position) {
      if (passed[position]) found.push_back(std::move(nodes[chunk[position]]));
    }
    chunk.clear();
  };
  for (size_t index = 0; index < nodes.size() && found.size() < limit; ++index) {
    Node& node = nodes[index];
    if (!query.occurs_in(node.name) && !query.occurs_in(node.qualified_name)) continue;
    if (params.label && node.label != *params.label) continue;
    if (name_pattern && !RE2::PartialMatch(node.name, *name_pattern)) continue;
    if (exclude_entry_points && is_entry_point(node)) continue;
    if (by_chunks) {
      chunk.push_back(index);
      if (chunk.size() >= std::min<size_t>(limit - found.size(), chunk_nodes)) judge_chunk();
      continue;
    }
    found.push_back(std::move(node));
  }
  if (!chunk.empty()) judge_chunk();
  return found;
}

}  // namespace veltra
