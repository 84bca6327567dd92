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
  const auto run_pass = [&](auto&& pass) {
    if (!watch.keep_going()) return;
    pass();
    watch.advance();
  };
  run_pass([&] { link_tests(graph, &watch); });
  run_pass([&] { link_routes(graph); });
  run_pass([&] { link_similar_functions(graph, &watch); });
  if (!has_history) return {};
  Result<void> linked;
  run_pass([&] { linked = link_co_changes(graph, repo_path, &watch); });
  return linked;
}

}  // namespace veltra
