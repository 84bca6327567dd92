// Key texts of the store's tables. Integers are decimal with no sign, padding or separators, and
// nothing inside a key is escaped (a name holding "::" or ":" is written as it is).
//   nodes            the qualified name itself
//   node_by_id       "42"                      edges_by_source / edges_by_target: the id, likewise
//   nodes_by_label   "Function::main"          label name, "::", node name
//   nodes_by_file    the node's file_path exactly as stored
//   edges            "12:40:CALLS"             source id, target id, store name of the type
//   file_hashes      "shop::src/app.py"        project, "::", repository-relative path
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/edge.h"
#include "model/node.h"
#include "store/id_texts.h"

namespace veltra {

std::string id_key(uint64_t id);
std::string label_key(NodeLabel label, std::string_view name);
std::string edge_key(uint64_t source_id, uint64_t target_id, EdgeType edge_type);
std::string edge_key(const Edge& edge);
std::string file_stamp_key(std::string_view project, std::string_view rel_path);
// What every file_hashes key of `project` begins with: "shop::".
std::string file_stamp_prefix(std::string_view project);

// The same keys appended to `out`, for loops that reuse one buffer.
void append_id_key(uint64_t id, std::string& out);
void append_label_key(NodeLabel label, std::string_view name, std::string& out);
void append_edge_key(const Edge& edge, std::string& out);
// The same with the ids' texts taken from `ids`, which holds both ends of `edge`.
void append_edge_key(const Edge& edge, const IdTexts& ids, std::string& out);

}  // namespace veltra
