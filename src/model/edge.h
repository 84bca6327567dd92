// Edge: one directed, typed relation between two nodes (by id), and EdgeType, the closed set of
// relations. An edge's identity is (source_id, target_id, edge_type).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/node.h"

namespace veltra {

// The index of each type is its stored byte. Each type has a display name (JSON) and an upper-case
// store name (store keys and wherever relation names are printed in capitals).
enum class EdgeType : uint8_t {
  ContainsFile = 0,
  ContainsFolder = 1,
  Calls = 2,
  CalledBy = 3,
  Uses = 4,
  UsedBy = 5,
  Imports = 6,
  TypeRef = 7,
  Tests = 8,
  TestsFile = 9,
  CoChanged = 10,
  SimilarTo = 11,
  Handles = 12,
  Configures = 13,
  DataFlows = 14,
};
inline constexpr uint8_t kEdgeTypeCount = 15;

std::string_view edge_display_name(EdgeType type);
std::string_view edge_store_name(EdgeType type);
// The type whose store name is exactly `store_name`, if any.
std::optional<EdgeType> edge_type_from_store_name(std::string_view store_name);

struct Edge {
  uint64_t source_id = 0;
  uint64_t target_id = 0;
  EdgeType edge_type = EdgeType::ContainsFile;
  std::optional<double> confidence;
  PropertyMap properties;

  bool operator==(const Edge&) const = default;
};
// A graph holds millions of edges: keep one small.
static_assert(sizeof(Edge) <= 48);

}  // namespace veltra
