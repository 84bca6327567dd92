// Node: one vertex of a project's graph, and NodeLabel, the closed set of what a node can be.
// Field order is the order of the binary encoding and of the JSON keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/property_map.h"

namespace veltra {

// The index of each label is its stored byte; the name is used in JSON and in store keys.
enum class NodeLabel : uint8_t {
  Project = 0,
  Folder = 1,
  File = 2,
  Function = 3,
  Method = 4,
  Class = 5,
  Interface = 6,
  Struct = 7,
  Enum = 8,
  Variable = 9,
  Route = 10,
  Test = 11,
};
inline constexpr uint8_t kNodeLabelCount = 12;

std::string_view label_name(NodeLabel label);
// The label whose name is exactly `name`, if any.
std::optional<NodeLabel> label_from_name(std::string_view name);

struct Node {
  uint64_t id = 0;  // 0 until CodeGraph::add_node assigns one
  NodeLabel label = NodeLabel::Project;
  std::string name;
  std::string qualified_name;
  std::optional<std::string> file_path;
  uint32_t line_start = 0;
  uint32_t line_end = 0;
  PropertyMap properties;

  // A new node: id 0 and no properties.
  static Node make(NodeLabel label, std::string name, std::string qualified_name,
                   std::optional<std::string> file_path, uint32_t line_start, uint32_t line_end);

  bool operator==(const Node&) const = default;
};

}  // namespace veltra
