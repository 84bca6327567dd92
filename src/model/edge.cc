/*
 * Maps each EdgeType to its display and store names through two tables indexed by the enum's
 * stored byte, and maps a store name back by scanning one of those tables.
 */
#include "model/edge.h"

#include <array>

namespace veltra {
namespace {

// Entries must stay in enum order, because the enum value is the index.
constexpr std::array<std::string_view, kEdgeTypeCount> kDisplayNames = {
    "ContainsFile", "ContainsFolder", "Calls",   "CalledBy",   "Uses",
    "UsedBy",       "Imports",        "TypeRef", "Tests",      "TestsFile",
    "CoChanged",    "SimilarTo",      "Handles", "Configures", "DataFlows",
};

constexpr std::array<std::string_view, kEdgeTypeCount> kStoreNames = {
    "CONTAINS_FILE", "CONTAINS_FOLDER", "CALLS",    "CALLED_BY",  "USES",
    "USED_BY",       "IMPORTS",         "TYPE_REF", "TESTS",      "TESTS_FILE",
    "CO_CHANGED",    "SIMILAR_TO",      "HANDLES",  "CONFIGURES", "DATA_FLOWS",
};

}  // namespace

std::string_view edge_display_name(EdgeType type) { return kDisplayNames[static_cast<uint8_t>(type)]; }
std::string_view edge_store_name(EdgeType type) { return kStoreNames[static_cast<uint8_t>(type)]; }

std::optional<EdgeType> edge_type_from_store_name(std::string_view store_name) {
  for (uint8_t index = 0; index < kEdgeTypeCount; ++index) {
    // The comparison is exact and case-sensitive, so "calls" finds no type.
    if (kStoreNames[index] == store_name) return static_cast<EdgeType>(index);
  }
  return std::nullopt;
}

}  // namespace veltra
