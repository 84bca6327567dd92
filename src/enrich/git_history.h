// Git co-change: File nodes of files that the last year of history changed together often enough
// are linked by CO_CHANGED edges (smaller path -> larger path, byte order) carrying `co_changes`, the
// number of commits naming both, and `coupling_score`, that number over the smaller of the two
// files' own commit counts, with two decimals.
//
// History comes from
//   git log --name-only --pretty=format:COMMIT "--since=1 year ago" -n 10000
// run in the repository directory, with the inherited environment minus the variables that point
// git at another repository, and with the repository's parent as a ceiling so that a broken ".git"
// never lets git read an enclosing repository's history. Commits naming more than 20 paths are
// ignored; a pair needs at least 3 shared commits and a score of at least 0.3.
//
// History is advisory: when git is missing, fails, or prints text that is not valid UTF-8, no edge
// is added and the pass still succeeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/run_control.h"
#include "graph/code_graph.h"

namespace veltra {

// Always succeeds; adds nothing when the history cannot be read.
Result<void> link_co_changes(CodeGraph& graph, const std::string& repo_path,
                             const RunControl* control = nullptr);

// Commits, each with the repository-relative paths it changed, as git printed them (C-quoted paths
// unquoted). Lines end at '\n' (an "\r\n" ending counts as one), are trimmed of Unicode white
// space, blank lines are skipped and "COMMIT" starts a new commit; commits naming no path are
// dropped. Nothing when the text, or a path once unquoted, is not valid UTF-8, or a quoted path is
// malformed.
using CommitList = std::vector<std::vector<std::string>>;
std::optional<CommitList> parse_commit_list(std::string_view log_output);

// A pair of paths (a < b, byte order) that passes both thresholds.
struct CoChange {
  std::string a;
  std::string b;
  uint32_t count;  // commits naming both
  double score;    // count / min(commits naming a, commits naming b)
};
// Qualifying pairs, in byte order of (a, b).
std::vector<CoChange> count_co_changes(const CommitList& commits);

// `score` with exactly two decimals, rounded to nearest with ties to even on the double's exact
// value: 0.75 -> "0.75", 0.625 -> "0.62", 1.0 -> "1.00".
std::string format_coupling_score(double score);

}  // namespace veltra
