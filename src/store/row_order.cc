#include "store/row_order.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>

#include "common/require.h"

namespace veltra {
namespace {

// Each edge type's rank in byte order of its store name.
std::array<uint8_t, kEdgeTypeCount> type_name_ranks() {
  std::array<uint8_t, kEdgeTypeCount> types{};
  std::iota(types.begin(), types.end(), uint8_t{0});
  std::sort(types.begin(), types.end(), [](uint8_t a, uint8_t b) {
    return edge_store_name(static_cast<EdgeType>(a)) < edge_store_name(static_cast<EdgeType>(b));
  });
  std::array<uint8_t, kEdgeTypeCount> ranks{};
  for (size_t rank = 0; rank < types.size(); ++rank) ranks[types[rank]] = static_cast<uint8_t>(rank);
  return ranks;
}

// Byte order of the decimal texts, each followed by `terminator` when it is not empty. A
// terminator that sorts after every digit turns "a prefix comes first" around.
bool id_text_less(std::string_view left, std::string_view right, bool terminated) {
  const size_t common = std::min(left.size(), right.size());
  const int compared = left.substr(0, common).compare(right.substr(0, common));
  if (compared != 0) return compared < 0;
  return terminated ? left.size() > right.size() : left.size() < right.size();
}

}  // namespace

Positions positions_by_key(std::span<const std::string_view> keys) {
  VELTRA_REQUIRE(keys.size() < (uint64_t{1} << 32));
  Positions order(keys.size());
  std::iota(order.begin(), order.end(), uint32_t{0});
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  // Of a run of equal keys, the last in list order (the stable sort put it last) stays.
  Positions kept;
  kept.reserve(order.size());
  for (size_t index = 0; index < order.size(); ++index) {
    if (index + 1 < order.size() && keys[order[index]] == keys[order[index + 1]]) continue;
    kept.push_back(order[index]);
  }
  return kept;
}

EdgeGroups::EdgeGroups(std::span<const Edge> edges, End end) {
  VELTRA_REQUIRE(edges.size() < (uint64_t{1} << 32) - 1);
  const auto end_id = [end](const Edge& edge) {
    return end == End::Source ? edge.source_id : edge.target_id;
  };
  // Graphs number their nodes 1, 2, 3, ...: a table indexed by id then serves, at 4 bytes per id
  // and so at most about 4 bytes per edge.
  uint64_t largest = 0;
  for (const Edge& edge : edges) largest = std::max(largest, end_id(edge));
  const bool small_ids = largest <= edges.size() + (uint64_t{1} << 16);
  if (small_ids) group_by_small_id_.assign(largest + 1, 0);

  std::vector<uint32_t> counts;
  for (const Edge& edge : edges) {
    const uint64_t id = end_id(edge);
    uint32_t group;
    if (small_ids) {
      uint32_t& slot = group_by_small_id_[id];
      if (slot == 0) {
        slot = static_cast<uint32_t>(ids_.size()) + 1;
        ids_.push_back(id);
        counts.push_back(0);
      }
      group = slot - 1;
    } else {
      auto [slot, inserted] = group_by_id_.try_emplace(id, static_cast<uint32_t>(ids_.size()));
      if (inserted) {
        ids_.push_back(id);
        counts.push_back(0);
      }
      group = slot->second;
    }
    ++counts[group];
  }

  starts_.assign(ids_.size() + 1, 0);
  for (size_t group = 0; group < ids_.size(); ++group) starts_[group + 1] = starts_[group] + counts[group];
  // counts becomes each group's next free place.
  std::copy(starts_.begin(), starts_.end() - 1, counts.begin());
  positions_.resize(edges.size());
  for (size_t position = 0; position < edges.size(); ++position) {
    positions_[counts[group_of(end_id(edges[position]))]++] = static_cast<uint32_t>(position);
  }
}

size_t EdgeGroups::group_of(uint64_t id) const {
  if (!group_by_small_id_.empty()) {
    VELTRA_REQUIRE(id < group_by_small_id_.size() && group_by_small_id_[id] != 0);
    return group_by_small_id_[id] - 1;
  }
  return group_by_id_.at(id);
}

Positions EdgeGroups::groups_by_id_text(const IdTexts& texts) const {
  return groups_in_text_order(texts, false);
}

Positions EdgeGroups::groups_by_id_field(const IdTexts& texts) const {
  return groups_in_text_order(texts, true);
}

Positions EdgeGroups::groups_in_text_order(const IdTexts& texts, bool terminated) const {
  // Each group's text looked up once, not at every comparison.
  std::vector<std::pair<std::string_view, uint32_t>> keyed;
  keyed.reserve(ids_.size());
  for (size_t group = 0; group < ids_.size(); ++group)
    keyed.emplace_back(texts.of(ids_[group]), static_cast<uint32_t>(group));
  // Distinct groups have distinct ids, so no two texts are equal and the order is total.
  std::sort(keyed.begin(), keyed.end(),
            [&](const auto& a, const auto& b) { return id_text_less(a.first, b.first, terminated); });
  Positions order;
  order.reserve(keyed.size());
  for (const auto& entry : keyed) order.push_back(entry.second);
  return order;
}

Positions edge_positions_by_key(std::span<const Edge> edges, const EdgeGroups& by_source,
                                const EdgeGroups& by_target, const IdTexts& texts) {
  static const std::array<uint8_t, kEdgeTypeCount> type_ranks = type_name_ranks();
  // Each target group's rank in the order of the key's second field.
  Positions target_rank(by_target.group_count());
  {
    const Positions order = by_target.groups_by_id_field(texts);
    for (size_t rank = 0; rank < order.size(); ++rank) target_rank[order[rank]] = static_cast<uint32_t>(rank);
  }
  // (target rank, type rank) as one number: the order of the key's second and third fields.
  const auto rest_of_key = [&](uint32_t position) {
    const Edge& edge = edges[position];
    return uint64_t{target_rank[by_target.group_of(edge.target_id)]} << 8 |
           type_ranks.at(static_cast<size_t>(edge.edge_type));
  };

  Positions order;
  order.reserve(edges.size());
  std::vector<std::pair<uint64_t, uint32_t>> group;
  for (uint32_t source_group : by_source.groups_by_id_field(texts)) {
    group.clear();
    for (uint32_t position : by_source.members(source_group))
      group.emplace_back(rest_of_key(position), position);
    // The positions break ties, so that of equal keys the later edge comes last; then only it stays.
    std::sort(group.begin(), group.end());
    for (size_t index = 0; index < group.size(); ++index) {
      if (index + 1 < group.size() && group[index].first == group[index + 1].first) continue;
      order.push_back(group[index].second);
    }
  }
  return order;
}

}  // namespace veltra
