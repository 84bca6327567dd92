#include "store/keys.h"

#include <charconv>

namespace veltra {
namespace {

void append_decimal(uint64_t value, std::string& out) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

std::string id_key(uint64_t id) {
  std::string key;
  append_decimal(id, key);
  return key;
}

std::string label_key(NodeLabel label, std::string_view name) {
  std::string key(label_name(label));
  key.append("::").append(name);
  return key;
}

std::string edge_key(uint64_t source_id, uint64_t target_id, EdgeType edge_type) {
  std::string key;
  key.reserve(64);
  append_decimal(source_id, key);
  key.push_back(':');
  append_decimal(target_id, key);
  key.push_back(':');
  key.append(edge_store_name(edge_type));
  return key;
}

std::string edge_key(const Edge& edge) { return edge_key(edge.source_id, edge.target_id, edge.edge_type); }

std::string file_stamp_key(std::string_view project, std::string_view rel_path) {
  std::string key = file_stamp_prefix(project);
  key.append(rel_path);
  return key;
}

std::string file_stamp_prefix(std::string_view project) {
  std::string prefix(project);
  prefix.append("::");
  return prefix;
}

}  // namespace veltra
