// The records that the module functions answer with; encode_json (the frames' JSON writer) writes
// each of them with its keys in the order of the fields below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/edge.h"
#include "model/node.h"

namespace veltra {

struct IndexResult {
  std::string project_name;
  uint64_t node_count = 0;
  uint64_t edge_count = 0;
  uint64_t elapsed_ms = 0;
  uint64_t parsed_files = 0;  // read and parsed in this run
  uint64_t reused_files = 0;  // taken unchanged from the extraction cache
};

// One element of a traversal: the node reached, the edge it was first reached through (none for
// the start), its distance in edges, and its source lines when asked for ("body" omitted if none).
struct FanEntry {
  Node node;
  std::optional<Edge> edge;
  uint32_t depth = 0;
  std::optional<std::string> body;
};

struct Snippet {
  std::string qualified_name;
  std::string file_path;
  uint32_t line_start = 0;
  uint32_t line_end = 0;
  std::string content;
  std::string language;
};

struct CodeMatch {
  std::string file_path;
  uint32_t line = 0;
  std::string content;
  std::optional<std::string> enclosing_function;
  double score = 0.0;
};

struct ProjectEntry {
  std::string name;
  std::string db_path;
  uint64_t node_count = 0;
  uint64_t edge_count = 0;
};

struct GraphSchema {
  std::vector<std::string> node_labels;
  std::vector<std::string> edge_types;
  uint64_t node_count = 0;
  uint64_t edge_count = 0;
};

struct IndexStatus {
  bool indexed = false;
  std::optional<std::string> project_name;
  uint64_t node_count = 0;
  uint64_t edge_count = 0;
};

struct ArchitectureOverview {
  std::string project_name;
  std::vector<std::string> languages;
  std::vector<std::string> top_files;
  std::vector<std::string> entry_points;
  std::vector<std::string> packages;
  std::string summary;
};

struct FileChange {
  std::string path;
  std::string change_type;
};

}  // namespace veltra
