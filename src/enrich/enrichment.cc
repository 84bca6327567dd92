#include "enrich/enrichment.h"

#include <sys/stat.h>

#include "enrich/git_history.h"
#include "enrich/routes.h"
#include "enrich/similarity.h"
#include "enrich/tests_pass.h"

namespace veltra {

Result<void> run_enrichment(CodeGraph& graph, const std::string& repo_path) {
  link_tests(graph);
  link_routes(graph);
  link_similar_functions(graph);
  // A ".git" directory, or a ".git" file as in linked work trees; anything that cannot be stat'ed
  // (following symbolic links) means there is no history to read.
  std::string git_entry = repo_path;
  if (!git_entry.empty() && !git_entry.ends_with('/')) git_entry += '/';
  git_entry += ".git";
  struct stat status;
  if (::stat(git_entry.c_str(), &status) != 0) return {};
  return link_co_changes(graph, repo_path);
}

}  // namespace veltra
