/*
 * Maps NodeLabel values to their names through a table indexed by each label's stored byte, maps
 * names back by an exact linear scan, and builds fresh nodes.
 */
#include "model/node.h"

#include <array>

namespace veltra {
namespace {

// Names must be listed in enum order, because the label value is the index.
constexpr std::array<std::string_view, kNodeLabelCount> kLabelNames = {
    "Project",   "Folder", "File", "Function", "Method", "Class",
    "Interface", "Struct", "Enum", "Variable", "Route",  "Test",
};

}  // namespace

std::string_view label_name(NodeLabel label) { return kLabelNames[static_cast<uint8_t>(label)]; }

std::optional<NodeLabel> label_from_name(std::string_view name) {
  for (uint8_t index = 0; index < kNodeLabelCount; ++index) {
    if (kLabelNames[index] == name) return static_cast<NodeLabel>(index);
  }
  return std::nullopt;
}

Node Node::make(NodeLabel label, std::string name, std::string qualified_name,
                std::optional<std::string> file_path, uint32_t line_start, uint32_t line_end) {
  // A default Node starts with id 0 and empty properties, which make leaves unchanged.
  Node node;
  node.label = label;
  node.name = std::move(name);
  node.qualified_name = std::move(qualified_name);
  node.file_path = std::move(file_path);
  node.line_start = line_start;
  node.line_end = line_end;
  return node;
}

}  // namespace veltra
