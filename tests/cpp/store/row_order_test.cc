/*
 * Tests the byte order in which node keys and edge rows are laid out. Each test builds keys or
 * edges, then checks positions_by_key, edge_positions_by_key and the EdgeGroups orderings either
 * against fixed positions or against sorted_by_text, which sorts the full key texts directly.
 * Shared IdTexts and source and target EdgeGroups are built from the same edge list before any
 * ordering call, and the two ordering helpers take them as inputs.
 */
#include "store/row_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "store/keys.h"

namespace veltra {
namespace {

// The oracle: positions stably sorted by their key texts, keeping the last of equal keys.
template <class KeyOf>
Positions sorted_by_text(size_t count, KeyOf&& key_of) {
  std::vector<std::pair<std::string, uint32_t>> keyed;
  for (uint32_t position = 0; position < count; ++position) keyed.emplace_back(key_of(position), position);
  // Stable sorting keeps equal keys in position order, so the last of a run of equal keys is the
  // one with the highest position.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Positions order;
  for (size_t index = 0; index < keyed.size(); ++index) {
    // Skips every entry whose successor has the same key, so only the last of each run is kept.
    if (index + 1 < keyed.size() && keyed[index].first == keyed[index + 1].first) continue;
    order.push_back(keyed[index].second);
  }
  return order;
}

TEST(RowOrderTest, KeysAscendInByteOrderAndTheLastOfEqualKeysStays) {
  // Positions 0 to 6 sort as "a"(1), "a"(5), "ab"(4), "b"(0), "b"(2), "z"(6), then the string at
  // 3. Its first byte, 0xC3, is above 'z' when bytes compare unsigned. Keeping the last of equal
  // keys gives {5, 4, 2, 6, 3}.
  const std::vector<std::string_view> keys = {"b", "a", "b", "\xC3\xA9", "ab", "a", "z"};
  EXPECT_EQ(positions_by_key(keys), (Positions{5, 4, 2, 6, 3}));
  EXPECT_TRUE(positions_by_key({}).empty());
}

// Edges between ids that straddle digit counts (9, 10, 99, 100, ...), every edge type, repeats.
std::vector<Edge> mixed_edges(uint64_t id_scale, size_t count, unsigned seed) {
  std::mt19937 random(seed);
  const std::vector<uint64_t> ids = {1, 2, 9, 10, 11, 19, 99, 100, 101, 1000, 1001, 12, 120};
  std::vector<Edge> edges;
  for (size_t index = 0; index < count; ++index) {
    // Multiplying by id_scale keeps the digit-count boundaries, and with the largest scale, 1001 ×
    // 10^12, still fits in 64 bits.
    const uint64_t source = ids[random() % ids.size()] * id_scale;
    const uint64_t target = ids[random() % ids.size()] * id_scale;
    const auto type = static_cast<EdgeType>(random() % kEdgeTypeCount);
    edges.push_back({source, target, type, std::nullopt, {{"n", std::to_string(index)}}});
  }
  return edges;
}

TEST(RowOrderTest, EdgeRowsFollowTheBytesOfTheirKeys) {
  // Small ids take the table indexed by id, huge ones the hash map.
  for (const uint64_t scale : {uint64_t{1}, uint64_t{1'000'000'000'000}}) {
    const std::vector<Edge> edges = mixed_edges(scale, 3000, 7);
    const IdTexts texts(edges);
    const EdgeGroups by_source(edges, EdgeGroups::End::Source);
    const EdgeGroups by_target(edges, EdgeGroups::End::Target);
    // Checks the whole ordering against full key texts sorted directly, so the group-based path
    // must agree byte for byte.
    EXPECT_EQ(edge_positions_by_key(edges, by_source, by_target, texts),
              sorted_by_text(edges.size(), [&](uint32_t position) { return edge_key(edges[position]); }))
        << scale;
    for (const Edge& edge : edges) {
      std::string key;
      // The key appended through the shared IdTexts must equal the one edge_key builds alone.
      append_edge_key(edge, texts, key);
      EXPECT_EQ(key, edge_key(edge));
    }

    // The unary + turns both capture-free lambdas into plain function pointers, so both pairs have
    // one type and fit one initializer list.
    for (const auto& [groups, end_of] :
         {std::pair{&by_source, +[](const Edge& edge) { return edge.source_id; }},
          std::pair{&by_target, +[](const Edge& edge) { return edge.target_id; }}}) {
      // Groups in the order of the id texts, each with its edges in list order.
      std::vector<std::string> ids;
      std::vector<uint32_t> members;
      for (uint32_t group : groups->groups_by_id_text(texts)) {
        ids.push_back(id_key(groups->id(group)));
        EXPECT_EQ(texts.of(groups->id(group)), ids.back());
        for (uint32_t position : groups->members(group)) {
          EXPECT_EQ(end_of(edges[position]), groups->id(group));
          // Ids are unique across groups, so a previous member with the same end id belongs to
          // this group and must have a lower position.
          EXPECT_TRUE(members.empty() || end_of(edges[members.back()]) != groups->id(group) ||
                      members.back() < position);
          members.push_back(position);
        }
      }
      EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
      EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
      // Each member was checked against its group's id, so equal counts mean no edge is left out
      // of the groups.
      EXPECT_EQ(members.size(), edges.size());
    }
  }
}

TEST(RowOrderTest, AnIdFieldSortsAfterTheLongerIdsItBegins) {
  const std::vector<Edge> edges = {{1, 5, EdgeType::Calls, std::nullopt, {}},
                                   {10, 5, EdgeType::Calls, std::nullopt, {}},
                                   {9, 5, EdgeType::Calls, std::nullopt, {}},
                                   {100, 5, EdgeType::Calls, std::nullopt, {}}};
  const IdTexts texts(edges);
  const EdgeGroups by_source(edges, EdgeGroups::End::Source);
  const auto ids_in = [&](const Positions& groups) {
    std::vector<uint64_t> ids;
    for (uint32_t group : groups) ids.push_back(by_source.id(group));
    return ids;
  };
  // "1" < "10" < "100" < "9", but "100:" < "10:" < "1:" < "9:".
  EXPECT_EQ(ids_in(by_source.groups_by_id_text(texts)), (std::vector<uint64_t>{1, 10, 100, 9}));
  EXPECT_EQ(ids_in(by_source.groups_by_id_field(texts)), (std::vector<uint64_t>{100, 10, 1, 9}));
  // Sources 1, 10, 9 and 100 sit at positions 0 to 3. Rows follow the id-field order 100, 10, 1,
  // 9, which gives positions 3, 1, 0, 2.
  EXPECT_EQ(edge_positions_by_key(edges, by_source, EdgeGroups(edges, EdgeGroups::End::Target), texts),
            (Positions{3, 1, 0, 2}));
}

}  // namespace
}  // namespace veltra
