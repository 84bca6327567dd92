#include "enrich/tests_pass.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "common/path_text.h"
#include "common/utf8.h"

namespace veltra {
namespace {

struct FileEntry {
  uint64_t id;
  std::string_view name;
  std::string_view path;  // empty when the node has none
};

struct PathEntry {
  uint64_t id;
  std::string_view path;
};

// The file's own name within `path` (its path_file_name); empty when there is none or when it is
// not valid UTF-8, so that it matches no wanted name.
std::string_view final_path_component(std::string_view path) {
  const std::optional<std::string_view> name = path_file_name(path);
  return name && is_utf8(*name) ? *name : std::string_view();
}

// The first entry, in node order, other than `self` whose final path component is `wanted` and
// that `accept` lets through.
template <class Accept>
std::optional<uint64_t> first_with_final_component(const std::vector<PathEntry>& paths, uint64_t self,
                                                   std::string_view wanted, Accept accept) {
  for (const PathEntry& entry : paths) {
    if (entry.id == self || !accept(entry.path)) continue;
    if (final_path_component(entry.path) == wanted) return entry.id;
  }
  return std::nullopt;
}

}  // namespace

bool in_test_directory(std::string_view path) {
  // Split on '/' only; the last component is the file itself and never counts.
  size_t start = 0;
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
    const std::string_view component = path.substr(start, slash - start);
    if (component == "test" || component == "tests" || component == "spec" || component == "__tests__") {
      return true;
    }
    start = slash + 1;
  }
  return false;
}

std::optional<std::string> target_file_name(std::string_view file_name) {
  if (file_name.starts_with("test_")) {
    const std::string_view rest = file_name.substr(5);
    if (rest.size() >= 3 && rest.ends_with(".py")) return std::string(rest);
  }
  if (file_name.size() >= 8 && file_name.ends_with("_test.py")) {
    return std::string(file_name.substr(0, file_name.size() - 8)) + ".py";
  }
  for (const std::string_view extension : {"js", "ts", "tsx"}) {
    for (const std::string_view marker : {".test.", ".spec."}) {
      const std::string suffix = std::string(marker) + std::string(extension);
      if (file_name.ends_with(suffix)) {
        return std::string(file_name.substr(0, file_name.size() - suffix.size())) + "." +
               std::string(extension);
      }
    }
  }
  return std::nullopt;
}

void link_tests(CodeGraph& graph, const RunControl* control) {
  std::vector<FileEntry> files;
  std::unordered_map<std::string_view, uint64_t> id_by_name;  // the latest File of a name wins
  std::vector<PathEntry> paths;                               // node order, for deterministic scans
  for (const Node& node : graph.nodes()) {
    if (node.label != NodeLabel::File) continue;
    files.push_back({node.id, node.name, node.file_path ? std::string_view(*node.file_path) : ""});
    id_by_name.insert_or_assign(node.name, node.id);
    if (node.file_path) paths.push_back({node.id, *node.file_path});
  }

  std::vector<std::pair<uint64_t, uint64_t>> links;
  for (const FileEntry& file : files) {
    // A stopped run discards the graph: the pass may end anywhere.
    if (control != nullptr && !control->keep_going()) return;
    if (const std::optional<std::string> target = target_file_name(file.name)) {
      if (auto named = id_by_name.find(*target); named != id_by_name.end() && named->second != file.id) {
        links.emplace_back(file.id, named->second);
        continue;
      }
      auto any_path = [](std::string_view) { return true; };
      if (auto found = first_with_final_component(paths, file.id, *target, any_path)) {
        links.emplace_back(file.id, *found);
      }
      continue;
    }
    if (in_test_directory(file.path)) {
      auto outside_test_directories = [](std::string_view path) { return !in_test_directory(path); };
      if (auto found = first_with_final_component(paths, file.id, file.name, outside_test_directories)) {
        links.emplace_back(file.id, *found);
      }
    }
  }

  // Adding edges leaves the nodes, and so the views above, untouched (add_edge's contract).
  for (const auto& [test_file, tested_file] : links) {
    graph.add_edge(Edge{test_file, tested_file, EdgeType::TestsFile, std::nullopt, {}});
  }
}

}  // namespace veltra
