// The orders in which write_graph inserts rows. Every table is filled in ascending byte order of
// its keys, so that each insert lands at the right-hand edge of the table's b-tree. The edge orders
// are computed from the ids themselves, without forming (and holding) a key per edge.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/edge.h"
#include "store/id_texts.h"

namespace veltra {

// Positions into a list of keys, nodes or edges.
using Positions = std::vector<uint32_t>;

// The positions of `keys` ascending in byte order; of equal keys only the last in list order is
// kept (the row that inserting every key with replacement would leave).
// Requires: fewer than 2^32 keys.
Positions positions_by_key(std::span<const std::string_view> keys);

// The edges of a list grouped by one end: each group holds the positions of the edges with one
// source (or target) id, in list order. Holds 4 bytes per edge and a few words per distinct id.
class EdgeGroups {
 public:
  enum class End { Source, Target };
  // Requires: fewer than 2^32 - 1 edges.
  EdgeGroups(std::span<const Edge> edges, End end);

  size_t group_count() const { return ids_.size(); }
  uint64_t id(size_t group) const { return ids_[group]; }
  // The group of the edges whose end is `id`. Requires: some edge has it.
  size_t group_of(uint64_t id) const;
  std::span<const uint32_t> members(size_t group) const {
    return {positions_.data() + starts_[group], positions_.data() + starts_[group + 1]};
  }
  // The groups ascending by the decimal text of their id ("10" before "9"): the order of the
  // adjacency tables' keys. `texts` holds the ids of the grouped edges' ends.
  Positions groups_by_id_text(const IdTexts& texts) const;
  // The groups ascending by the decimal text of their id followed by ':' ("10:" before "1:", since
  // ':' follows the digits): the order of an edge key's leading fields.
  Positions groups_by_id_field(const IdTexts& texts) const;

 private:
  Positions groups_in_text_order(const IdTexts& texts, bool terminated) const;

  std::vector<uint64_t> ids_;                           // per group, in order of first appearance
  std::vector<uint32_t> group_by_small_id_;             // group + 1 per id, when the ids are small
  std::unordered_map<uint64_t, uint32_t> group_by_id_;  // otherwise
  Positions starts_;                                    // per group, then the end of the last
  Positions positions_;                                 // the edge positions, group after group
};

// The edge positions ascending in byte order of the keys "{source}:{target}:{TYPE}"; of equal keys
// only the last in list order is kept. `by_source` and `by_target` group the same list, and
// `texts` holds the ids of its ends.
Positions edge_positions_by_key(std::span<const Edge> edges, const EdgeGroups& by_source,
                                const EdgeGroups& by_target, const IdTexts& texts);

}  // namespace veltra
