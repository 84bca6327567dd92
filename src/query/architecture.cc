#include "query/architecture.h"

#include <algorithm>
#include <set>

#include "common/path_text.h"

namespace veltra {
namespace {

constexpr size_t kTopFileCount = 20;

// Only the four extensions of the indexed languages name one; "jsx", "mjs" and "cjs" do not.
std::optional<std::string_view> language_of_extension(std::string_view extension) {
  if (extension == "py") return "Python";
  if (extension == "js") return "JavaScript";
  if (extension == "ts" || extension == "tsx") return "TypeScript";
  return std::nullopt;
}

}  // namespace

// Both tables are streamed: what is held grows with the files and folders, not with the graph. The
// edges are only counted, but every one is still decoded, so a damaged value fails the call as a
// full read would.
Result<ArchitectureOverview> get_architecture(GraphStore& store, const std::string& project) {
  // std::set<std::string> orders by bytes, a prefix first: the order the lists are reported in.
  std::set<std::string> languages;
  std::vector<std::string> files;
  std::set<std::string> directories;
  uint64_t node_count = 0;
  Result<void> nodes = store.for_each_node([&](Node&& node) -> Result<void> {
    ++node_count;
    if (!node.file_path) return {};
    const std::string& path = *node.file_path;
    if (const auto extension = path_extension(path)) {
      if (const auto language = language_of_extension(*extension)) languages.emplace(*language);
    }
    if (node.label == NodeLabel::File) files.push_back(path);
    const std::optional<std::string_view> parent = path_parent(path);
    if (parent && !parent->empty()) directories.emplace(*parent);
    return {};
  });
  if (!nodes.ok()) return std::move(nodes).error();
  uint64_t edge_count = 0;
  Result<void> edges = store.for_each_edge([&](Edge&&) -> Result<void> {
    ++edge_count;
    return {};
  });
  if (!edges.ok()) return std::move(edges).error();

  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  if (files.size() > kTopFileCount) files.resize(kTopFileCount);

  ArchitectureOverview overview;
  overview.project_name = project;
  overview.languages.assign(languages.begin(), languages.end());
  overview.top_files = std::move(files);
  overview.packages.assign(directories.begin(), directories.end());
  overview.summary = std::to_string(node_count) + " nodes, " + std::to_string(edge_count) + " edges";
  return overview;
}

}  // namespace veltra
