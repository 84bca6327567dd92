#include "enrich/tests_pass.h"

#include <array>
#include <optional>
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

// The File nodes whose path ends in one name, as far as the fallback lookups need them: the first
// two in node order, and the first two outside test directories. Two, so that the first one other
// than the asking file itself is always at hand.
struct NameCandidates {
  std::array<uint64_t, 2> any{};
  size_t any_count = 0;
  std::array<uint64_t, 2> outside_tests{};
  size_t outside_tests_count = 0;

  void add(uint64_t id, bool in_tests) {
    if (any_count < 2) any[any_count++] = id;
    if (!in_tests && outside_tests_count < 2) outside_tests[outside_tests_count++] = id;
  }
};

// The first of `count` candidates that is not `self`.
std::optional<uint64_t> first_other_than(const std::array<uint64_t, 2>& candidates, size_t count,
                                         uint64_t self) {
  for (size_t index = 0; index < count; ++index) {
    if (candidates[index] != self) return candidates[index];
  }
  return std::nullopt;
}

// The file's own name within `path` (its path_file_name); empty when there is none or when it is
// not valid UTF-8, so that it matches no wanted name.
std::string_view final_path_component(std::string_view path) {
  const std::optional<std::string_view> name = path_file_name(path);
  return name && is_utf8(*name) ? *name : std::string_view();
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
  // By the final component of the path: the fallback lookups, built once instead of a scan of every
  // path per test file.
  std::unordered_map<std::string_view, NameCandidates> by_final_component;
  for (const Node& node : graph.nodes()) {
    if (node.label != NodeLabel::File) continue;
    files.push_back({node.id, node.name, node.file_path ? std::string_view(*node.file_path) : ""});
    id_by_name.insert_or_assign(node.name, node.id);
    if (node.file_path) {
      by_final_component[final_path_component(*node.file_path)].add(node.id,
                                                                    in_test_directory(*node.file_path));
    }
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
      if (auto candidates = by_final_component.find(*target); candidates != by_final_component.end()) {
        const NameCandidates& found = candidates->second;
        if (auto id = first_other_than(found.any, found.any_count, file.id)) links.emplace_back(file.id, *id);
      }
      continue;
    }
    if (in_test_directory(file.path)) {
      if (auto candidates = by_final_component.find(file.name); candidates != by_final_component.end()) {
        const NameCandidates& found = candidates->second;
        if (auto id = first_other_than(found.outside_tests, found.outside_tests_count, file.id)) {
          links.emplace_back(file.id, *id);
        }
      }
    }
  }

  // Adding edges leaves the nodes, and so the views above, untouched (add_edge's contract).
  for (const auto& [test_file, tested_file] : links) {
    graph.add_edge(Edge{test_file, tested_file, EdgeType::TestsFile, std::nullopt, {}});
  }
}

}  // namespace veltra
