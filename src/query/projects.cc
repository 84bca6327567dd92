#include "query/projects.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>

#include "common/path_text.h"
#include "common/utf8.h"

namespace veltra {
namespace {

// Follows symbolic links; false when nothing can be found at `path`.
bool status_of(const std::string& path, struct stat& status) {
  return is_os_path(path) && ::stat(path.c_str(), &status) == 0;
}

// Failures of directory listing and removal carry the system's text alone, without the "IO error: "
// prefix.
CoreError bare_os_error(int os_error) { return CoreError::walk(os_error_text(os_error)); }

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// The stem of a file name whose extension is the database extension ("shop.db" -> "shop"); none for
// any other name, including ".db" and "shop.DB".
std::optional<std::string_view> database_stem(std::string_view file_name) {
  const std::optional<std::string_view> extension = path_extension(file_name);
  if (!extension || *extension != DB_FILE_EXTENSION) return std::nullopt;
  return file_name.substr(0, file_name.size() - extension->size() - 1);
}

// Counts of one listed database; 0 for what cannot be opened or counted. Only regular files are
// opened: anything else is no database, and opening a FIFO could block the call forever.
void count_entries(const std::string& os_path, ProjectEntry& entry) {
  struct stat status;
  if (!status_of(os_path, status) || !S_ISREG(status.st_mode)) return;
  Result<GraphStore> store = GraphStore::open(os_path);
  if (!store.ok()) return;
  if (Result<uint64_t> nodes = store->node_count(); nodes.ok()) entry.node_count = nodes.value();
  if (Result<uint64_t> edges = store->edge_count(); edges.ok()) entry.edge_count = edges.value();
}

}  // namespace

// Both tables are streamed: only the sets of names are held, whatever the size of the graph. Every
// value is still decoded, so a damaged one fails the call as a full read would.
Result<GraphSchema> get_graph_schema(GraphStore& store) {
  GraphSchema schema;
  std::set<std::string_view> labels;
  Result<void> nodes = store.for_each_node([&](Node&& node) -> Result<void> {
    labels.insert(label_name(node.label));
    ++schema.node_count;
    return {};
  });
  if (!nodes.ok()) return std::move(nodes).error();
  std::set<std::string_view> types;
  Result<void> edges = store.for_each_edge([&](Edge&& edge) -> Result<void> {
    types.insert(edge_store_name(edge.edge_type));
    ++schema.edge_count;
    return {};
  });
  if (!edges.ok()) return std::move(edges).error();

  schema.node_labels.assign(labels.begin(), labels.end());
  schema.edge_types.assign(types.begin(), types.end());
  return schema;
}

Result<IndexStatus> index_status(const std::string& db_path) {
  // Looking first keeps a path where nothing exists untouched: opening would create a database.
  struct stat status;
  if (!status_of(db_path, status)) return IndexStatus{};
  Result<GraphStore> store = GraphStore::open(db_path);
  if (!store.ok()) return std::move(store).error();
  Result<uint64_t> nodes = store->node_count();
  if (!nodes.ok()) return std::move(nodes).error();
  Result<uint64_t> edges = store->edge_count();
  if (!edges.ok()) return std::move(edges).error();
  IndexStatus result;
  result.indexed = nodes.value() != 0;
  result.node_count = nodes.value();
  result.edge_count = edges.value();
  return result;
}

Result<std::vector<ProjectEntry>> list_projects(const std::string& cache_dir) {
  struct stat status;
  if (!status_of(cache_dir, status)) return std::vector<ProjectEntry>{};
  std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(cache_dir.c_str()));
  if (!directory) return bare_os_error(errno);

  std::vector<ProjectEntry> projects;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(directory.get());
    if (item == nullptr) {
      if (errno != 0) return bare_os_error(errno);
      break;
    }
    const std::string_view file_name = item->d_name;
    if (file_name == "." || file_name == "..") continue;
    const std::optional<std::string_view> stem = database_stem(file_name);
    if (!stem) continue;
    // Listing order is the directory's own: the entries are not sorted.
    const std::string os_path = join_repo_path(cache_dir, file_name);
    ProjectEntry entry;
    entry.db_path = lossy_utf8(os_path);
    entry.name = lossy_utf8(*stem);
    count_entries(os_path, entry);
    projects.push_back(std::move(entry));
  }
  return projects;
}

Result<bool> delete_project(const std::string& db_path) {
  struct stat status;
  if (!status_of(db_path, status)) return false;
  // No database is opened: the file goes even while another handle holds it.
  if (::unlink(db_path.c_str()) != 0) return bare_os_error(errno);
  return true;
}

}  // namespace veltra
