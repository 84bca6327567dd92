// Operations whose core is not built yet.
#include "common/not_implemented.h"
#include "query/architecture.h"
#include "query/change_detection.h"
#include "query/node_search.h"
#include "query/projects.h"
#include "query/snippet.h"
#include "query/traversal.h"

namespace veltra {

// Each operation here ignores its arguments and throws NotImplemented instead of returning a
// CoreError inside the Result. A caller that only checks ok() will see an exception rather than a
// failed result.
Result<std::vector<Node>> search_nodes(GraphStore&, const SearchParams&) { throw NotImplemented(); }
// No store, file or directory is touched before the throw.
Result<std::vector<FanEntry>> trace_path(GraphStore&, const std::string&, const std::string&, uint32_t) {
  throw NotImplemented();
}
Result<std::vector<FanEntry>> trace_fan(GraphStore&, const std::string&, const std::string&, uint32_t) {
  throw NotImplemented();
}
Result<std::vector<FanEntry>> trace_fan_with_body(GraphStore&, const std::string&, const std::string&,
                                                  const std::string&, uint32_t, bool) {
  throw NotImplemented();
}
Result<std::optional<Snippet>> get_snippet(GraphStore&, const std::string&, const std::string&, uint32_t) {
  throw NotImplemented();
}
// The store-taking and path-taking forms behave alike: the call fails at once.
Result<ArchitectureOverview> get_architecture(GraphStore&, const std::string&) { throw NotImplemented(); }
Result<GraphSchema> get_graph_schema(GraphStore&) { throw NotImplemented(); }
Result<IndexStatus> index_status(const std::string&) { throw NotImplemented(); }
Result<std::vector<ProjectEntry>> list_projects(const std::string&) { throw NotImplemented(); }
Result<bool> delete_project(const std::string&) { throw NotImplemented(); }
Result<std::vector<FileChange>> detect_changes(GraphStore&, const std::string&) { throw NotImplemented(); }

}  // namespace veltra
