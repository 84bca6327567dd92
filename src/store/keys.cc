/*
 * Builds the store's key texts by appending to a caller's buffer; each form returning a
 * std::string wraps an append form, so both give the same bytes.
 */
#include "store/keys.h"

#include <charconv>

namespace veltra {
namespace {

void append_decimal(uint64_t value, std::string& out) {
  // Twenty characters fit the largest uint64_t, 18446744073709551615, so to_chars always succeeds.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

void append_id_key(uint64_t id, std::string& out) { append_decimal(id, out); }

void append_label_key(NodeLabel label, std::string_view name, std::string& out) {
  out.append(label_name(label)).append("::").append(name);
}

void append_edge_key(const Edge& edge, std::string& out) {
  append_decimal(edge.source_id, out);
  out.push_back(':');
  append_decimal(edge.target_id, out);
  out.push_back(':');
  out.append(edge_store_name(edge.edge_type));
}

// Gives the same text as the overload above, with the id digits copied from ids instead of formed
// again.
void append_edge_key(const Edge& edge, const IdTexts& ids, std::string& out) {
  out.append(ids.of(edge.source_id));
  out.push_back(':');
  out.append(ids.of(edge.target_id));
  out.push_back(':');
  out.append(edge_store_name(edge.edge_type));
}

std::string id_key(uint64_t id) {
  std::string key;
  append_id_key(id, key);
  return key;
}

std::string label_key(NodeLabel label, std::string_view name) {
  std::string key;
  append_label_key(label, name, key);
  return key;
}

std::string edge_key(uint64_t source_id, uint64_t target_id, EdgeType edge_type) {
  // Only the ids and the type enter the key; the temporary Edge's other two fields are left empty.
  return edge_key(Edge{source_id, target_id, edge_type, std::nullopt, {}});
}

std::string edge_key(const Edge& edge) {
  std::string key;
  append_edge_key(edge, key);
  return key;
}

std::string file_stamp_key(std::string_view project, std::string_view rel_path) {
  // Project "shop" and path "src/app.py" give "shop::src/app.py".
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
