#include "enrich/git_history.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "common/path_text.h"
#include "common/unicode_text.h"
#include "common/utf8.h"
#include "enrich/child_process.h"

extern char** environ;

namespace veltra {
namespace {

constexpr size_t kMaxPathsPerCommit = 20;
constexpr uint32_t kMinCoChanges = 3;
constexpr double kMinCouplingScore = 0.3;

// Variables that would make git read a repository other than the one in its working directory, and
// the ceiling list, which is replaced.
constexpr std::array<std::string_view, 7> kRepositorySelectingVariables = {
    "GIT_DIR",        "GIT_WORK_TREE", "GIT_INDEX_FILE",         "GIT_OBJECT_DIRECTORY",
    "GIT_COMMON_DIR", "GIT_NAMESPACE", "GIT_CEILING_DIRECTORIES"};

// The byte that the escape \<letter> stands for, when `letter` names a one-letter escape.
std::optional<char> one_letter_escape(char letter) {
  constexpr std::string_view kLetters = "abtnvfr\"\\";
  constexpr std::string_view kBytes = "\a\b\t\n\v\f\r\"\\";
  const size_t at = kLetters.find(letter);
  if (at == std::string_view::npos) return std::nullopt;
  return kBytes[at];
}

// Undoes git's C-style quoting of a path ("caf\303\251.py" -> café.py). Nothing when the quoting
// is malformed.
std::optional<std::string> unquote_c_style(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string path;
  path.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '"') return std::nullopt;
    if (body[i] != '\\') {
      path += body[i];
      continue;
    }
    if (++i == body.size()) return std::nullopt;
    if (const std::optional<char> byte = one_letter_escape(body[i])) {
      path += *byte;
      continue;
    }
    // Otherwise three octal digits, the first at most 3, give one byte.
    if (i + 2 >= body.size() || body[i] < '0' || body[i] > '3' || !octal(body[i + 1]) ||
        !octal(body[i + 2])) {
      return std::nullopt;
    }
    path += static_cast<char>(((body[i] - '0') << 6) | ((body[i + 1] - '0') << 3) | (body[i + 2] - '0'));
    i += 2;
  }
  return path;
}

// The lines of `text`: split at '\n', an "\r\n" ending counting as one line end, a last line
// without '\n' counting as a line.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
    start = next;
  }
}

// The environment git runs with: this process's, without the repository-selecting variables, with
// the repository's parent directory as the only ceiling. Nothing when the repository path cannot
// be resolved.
std::optional<std::vector<std::string>> git_environment(const std::string& repo_path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(repo_path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  const std::string parent(path_parent(resolved.get()).value_or("/"));

  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(kRepositorySelectingVariables.begin(), kRepositorySelectingVariables.end(), name) !=
        kRepositorySelectingVariables.end()) {
      continue;
    }
    environment.emplace_back(text);
  }
  environment.push_back("GIT_CEILING_DIRECTORIES=" + parent);
  return environment;
}

// `file_path` relative to the repository when it lies inside `repo_path` (however the repository
// path was spelt: absolute, relative, with a trailing '/'); otherwise `file_path` itself.
std::string_view path_inside_repository(std::string_view file_path, std::string_view repo_path) {
  if (repo_path.empty() || !file_path.starts_with(repo_path)) return file_path;
  std::string_view rest = file_path.substr(repo_path.size());
  if (!repo_path.ends_with('/') && !rest.starts_with('/')) return file_path;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return rest.empty() ? file_path : rest;
}

}  // namespace

std::optional<CommitList> parse_commit_list(std::string_view log_output) {
  if (!is_utf8(log_output)) return std::nullopt;
  CommitList commits;
  std::vector<std::string> current;
  bool well_formed = true;
  for_each_line(log_output, [&](std::string_view raw_line) {
    const std::string_view line = trim_white_space(raw_line);
    if (line.empty() || !well_formed) return;
    if (line == "COMMIT") {
      if (!current.empty()) commits.push_back(std::move(current));
      current.clear();
      return;
    }
    if (!line.starts_with('"')) {
      current.emplace_back(line);
      return;
    }
    std::optional<std::string> path = unquote_c_style(line);
    if (!path || !is_utf8(*path)) {
      well_formed = false;
      return;
    }
    current.push_back(std::move(*path));
  });
  if (!well_formed) return std::nullopt;
  if (!current.empty()) commits.push_back(std::move(current));
  return commits;
}

std::vector<CoChange> count_co_changes(const CommitList& commits) {
  // Paths are interned so that the pair table is keyed by two small numbers.
  std::unordered_map<std::string_view, uint32_t> index_by_path;
  std::vector<std::string_view> paths;
  std::vector<uint32_t> file_counts;
  std::unordered_map<uint64_t, uint32_t> pair_counts;  // (smaller path << 32 | larger path) -> count
  std::vector<uint32_t> commit_paths;
  for (const std::vector<std::string>& commit : commits) {
    if (commit.empty() || commit.size() > kMaxPathsPerCommit) continue;
    commit_paths.clear();
    for (const std::string& path : commit) {
      auto [slot, inserted] = index_by_path.try_emplace(path, static_cast<uint32_t>(paths.size()));
      if (inserted) {
        paths.push_back(path);
        file_counts.push_back(0);
      }
      ++file_counts[slot->second];
      commit_paths.push_back(slot->second);
    }
    for (size_t i = 0; i < commit_paths.size(); ++i) {
      for (size_t j = i + 1; j < commit_paths.size(); ++j) {
        uint64_t a = commit_paths[i], b = commit_paths[j];
        if (paths[b] < paths[a]) std::swap(a, b);
        ++pair_counts[a << 32 | b];
      }
    }
  }

  std::vector<CoChange> co_changes;
  for (const auto& [key, count] : pair_counts) {
    if (count < kMinCoChanges) continue;
    const uint32_t a = static_cast<uint32_t>(key >> 32), b = static_cast<uint32_t>(key);
    const uint32_t smaller_count = std::min(file_counts[a], file_counts[b]);
    if (smaller_count == 0) continue;
    const double score = static_cast<double>(count) / static_cast<double>(smaller_count);
    if (score < kMinCouplingScore) continue;
    co_changes.push_back({std::string(paths[a]), std::string(paths[b]), count, score});
  }
  std::sort(co_changes.begin(), co_changes.end(), [](const CoChange& left, const CoChange& right) {
    return std::tie(left.a, left.b) < std::tie(right.a, right.b);
  });
  return co_changes;
}

std::string format_coupling_score(double score) {
  std::array<char, 64> buffer;
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), score, std::chars_format::fixed, 2);
  if (error != std::errc()) return {};
  return std::string(buffer.data(), end);
}

Result<void> link_co_changes(CodeGraph& graph, const std::string& repo_path, const RunControl* control) {
  std::optional<std::vector<std::string>> environment = git_environment(repo_path);
  if (!environment) return {};
  const std::optional<std::string> log_output = run_and_capture({
      {"git", "log", "--name-only", "--pretty=format:COMMIT", "--since=1 year ago", "-n", "10000"},
      repo_path,
      std::move(*environment),
  });
  if (!log_output) return {};
  const std::optional<CommitList> commits = parse_commit_list(*log_output);
  if (!commits) return {};
  // A stopped run discards the graph: the pass may end anywhere.
  if (control != nullptr && !control->keep_going()) return {};
  const std::vector<CoChange> co_changes = count_co_changes(*commits);
  if (co_changes.empty()) return {};

  std::unordered_map<std::string_view, uint64_t> file_by_path;
  for (const Node& node : graph.nodes()) {
    if (node.label == NodeLabel::File && node.file_path) {
      file_by_path.insert_or_assign(path_inside_repository(*node.file_path, repo_path), node.id);
    }
  }
  // Adding edges leaves the nodes, and so the paths viewed above, untouched (add_edge's contract).
  graph.reserve_edges(co_changes.size());
  for (const CoChange& pair : co_changes) {
    const auto a = file_by_path.find(pair.a);
    const auto b = file_by_path.find(pair.b);
    if (a == file_by_path.end() || b == file_by_path.end()) continue;
    graph.add_edge(Edge{
        a->second,
        b->second,
        EdgeType::CoChanged,
        std::nullopt,
        {{"co_changes", std::to_string(pair.count)}, {"coupling_score", format_coupling_score(pair.score)}}});
  }
  return {};
}

}  // namespace veltra
