#include "enrich/enrichment.h"

#include <sys/stat.h>

#include "enrich/git_history.h"
#include "enrich/routes.h"
#include "enrich/similarity.h"
#include "enrich/tests_pass.h"

namespace veltra {

Result<void> run_enrichment(CodeGraph& graph, const std::string& repo_path, RunControl* control) {
  RunControl unwatched;
  RunControl& watch = control != nullptr ? *control : unwatched;
  // A ".git" directory, or a ".git" file as in linked work trees; anything that cannot be stat'ed
  // (following symbolic links) means there is no history to read.
  std::string git_entry = repo_path;
  if (!git_entry.empty() && !git_entry.ends_with('/')) git_entry += '/';
  git_entry += ".git";
  struct stat status;
  const bool has_history = ::stat(git_entry.c_str(), &status) == 0;

  watch.begin_phase(RunPhase::Enrich, has_history ? 4 : 3);
  for (void (*pass)(CodeGraph&) : {link_tests, link_routes, link_similar_functions}) {
    if (!watch.keep_going()) return {};
    pass(graph);
    watch.advance();
  }
  if (!has_history || !watch.keep_going()) return {};
  Result<void> linked = link_co_changes(graph, repo_path);
  watch.advance();
  return linked;
}

}  // namespace veltra
