// Benchmarks of the enrichment passes.
//
//   bench_enrich co-change REPO [RUNS]
//       File nodes for every file below REPO (outside .git), then link_co_changes RUNS times (default
//       5) on fresh copies of that graph: time of each run, edges added.
//       A repository with history: /tmp/veltra-corpora/history (bench/make_corpora.sh).
//   bench_enrich similarity NAMES.tsv
//       Function and Method nodes from a table written by bench/bench_enrich_names.py, then
//       link_similar_functions once: time, edges, the largest groups, memory.
//   bench_enrich corpus DIR
//       The graph the index builds before enrichment (discovery, extraction, File and definition
//       nodes), then link_tests, link_routes and link_similar_functions, each timed; the similarity
//       figures as above.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "enrich/git_history.h"
#include "enrich/routes.h"
#include "enrich/similarity.h"
#include "enrich/tests_pass.h"
#include "extract/discovery.h"
#include "extract/extractor.h"
#include "graph/code_graph.h"

namespace {

using veltra::CodeGraph;
using veltra::EdgeType;
using veltra::Node;
using veltra::NodeLabel;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change to the system time during a pass cannot skew the measured
// milliseconds.
double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resident and peak resident set of this process, in MiB.
std::pair<double, double> memory_mib() {
  // Reads Linux's /proc/self/status, where both fields are in kB. Both labels are six characters,
  // so substr(6) leaves for example "   204800 kB"; stod skips the spaces and stops at " kB", and
  // dividing by 1024 gives 200 MiB. A missing file or line leaves 0.
  std::ifstream status("/proc/self/status");
  double resident = 0, peak = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) resident = std::stod(line.substr(6)) / 1024;
    if (line.starts_with("VmHWM:")) peak = std::stod(line.substr(6)) / 1024;
  }
  return {resident, peak};
}

// Builds a graph holding only File nodes, then times link_co_changes on a copy of it per run. It
// returns 1 without a message if any run's pass fails.
int bench_co_change(const std::string& repo, int runs) {
  namespace fs = std::filesystem;
  CodeGraph files("bench");
  std::vector<std::string> rel_paths;
  for (auto it = fs::recursive_directory_iterator(repo); it != fs::recursive_directory_iterator(); ++it) {
    // Turning off recursion skips everything inside .git, and continue keeps the directory entry
    // itself out of the paths.
    if (it->is_directory() && it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    // generic_string gives '/' separators on every platform, and those paths go into each node's
    // qualified name and path.
    if (it->is_regular_file()) rel_paths.push_back(fs::relative(it->path(), repo).generic_string());
  }
  // Directory iteration order is unspecified, so sorting keeps node insertion order the same from
  // one invocation to the next.
  std::sort(rel_paths.begin(), rel_paths.end());
  for (const std::string& rel_path : rel_paths) {
    files.add_node(Node::make(NodeLabel::File, fs::path(rel_path).filename().string(),
                              "bench::" + rel_path + "::__file__", repo + "/" + rel_path, 0, 0));
  }
  std::printf("co-change: %zu File nodes in %s\n", rel_paths.size(), repo.c_str());
  std::vector<double> times;
  size_t edges = 0;
  for (int run = 0; run < runs; ++run) {
    // Copying outside the timed region gives each run a graph with no edges yet, so no run sees
    // the previous run's edges.
    CodeGraph graph = files;
    const Clock::time_point start = Clock::now();
    if (!veltra::link_co_changes(graph, repo).ok()) return 1;
    times.push_back(milliseconds_since(start));
    // The copied graph starts with no edges, so every edge counted here was added by the pass.
    edges = graph.edges().size();
    if (run == 0) {
      std::map<std::string, size_t> by_score;
      // at() throws if an edge lacks coupling_score. The scores are string keys, so the histogram
      // is in text order: "10" prints before "9".
      for (const veltra::Edge& edge : graph.edges()) ++by_score[edge.properties.at("coupling_score")];
      std::printf("  coupling_score histogram:");
      for (const auto& [score, count] : by_score) std::printf(" %s:%zu", score.c_str(), count);
      std::printf("\n");
    }
  }
  // The median is the upper middle on an even count: with 4 runs it is times[2].
  std::sort(times.begin(), times.end());
  std::printf("  CO_CHANGED edges: %zu\n  pass time over %d runs: min %.1f ms, median %.1f ms, max %.1f ms\n",
              edges, runs, times.front(), times[times.size() / 2], times.back());
  return 0;
}

// Runs link_similar_functions on `graph` and prints its figures.
void measure_similarity(CodeGraph& graph) {
  // VmHWM is the process's highest resident set so far, so peak_after exceeds peak_before only if
  // this pass goes beyond every earlier moment of the run.
  const auto [resident_before, peak_before] = memory_mib();
  const Clock::time_point start = Clock::now();
  // In corpus mode the graph already holds test and route edges, so only the difference from this
  // count is attributed to link_similar_functions.
  const size_t edges_before = graph.edges().size();
  veltra::link_similar_functions(graph);
  const double elapsed = milliseconds_since(start);
  const auto [resident_after, peak_after] = memory_mib();

  // Group sizes, recomputed outside the timed pass.
  std::unordered_map<std::string, size_t> group_sizes;
  for (const Node& node : graph.nodes()) {
    if (node.label == NodeLabel::Function || node.label == NodeLabel::Method) {
      ++group_sizes[veltra::similarity_key(node.name)];
    }
  }
  std::vector<std::pair<size_t, std::string>> largest;
  for (const auto& [key, size] : group_sizes) {
    if (size > 1) largest.emplace_back(size, key);
  }
  // Sorting in reverse puts the largest groups first, and ties fall in descending key order.
  std::sort(largest.rbegin(), largest.rend());
  const size_t edges = graph.edges().size() - edges_before;
  std::printf("  SIMILAR_TO edges: %zu in %zu groups of two or more\n", edges, largest.size());
  std::printf("  link_similar_functions: %.0f ms\n", elapsed);
  std::printf("  memory: RSS %.0f -> %.0f MiB (+%.0f MiB, %.0f bytes per edge), peak %.0f -> %.0f MiB\n",
              resident_before, resident_after, resident_after - resident_before,
              edges ? (resident_after - resident_before) * 1048576 / static_cast<double>(edges) : 0.0,
              peak_before, peak_after);
  std::printf("  largest groups (key: members):");
  for (size_t i = 0; i < largest.size() && i < 12; ++i) {
    std::printf(" %s:%zu", largest[i].second.c_str(), largest[i].first);
  }
  std::printf("\n");
}

int bench_similarity(const std::string& names_path) {
  std::ifstream names(names_path);
  if (!names) {
    std::fprintf(stderr, "cannot read %s\n", names_path.c_str());
    return 1;
  }
  CodeGraph graph("corpus");
  // Lines are split on every tab and only lines with exactly four fields are kept: label, path,
  // qualified part and name. For example, "Method\tpkg/a.py\tA.get\tget" becomes a Method named
  // get with the qualified name "corpus::pkg/a.py::A.get". Any first field other than "Method"
  // yields a Function.
  for (std::string line; std::getline(names, line);) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    fields.push_back(line.substr(start));
    if (fields.size() != 4) continue;
    const NodeLabel label = fields[0] == "Method" ? NodeLabel::Method : NodeLabel::Function;
    graph.add_node(Node::make(label, fields[3], "corpus::" + fields[1] + "::" + fields[2], fields[1], 1, 1));
  }
  std::printf("similarity: %zu Function/Method nodes from %s (RSS %.0f MiB)\n", graph.nodes().size(),
              names_path.c_str(), memory_mib().first);
  measure_similarity(graph);
  return 0;
}

int bench_corpus(const std::string& corpus) {
  // The build time printed below covers discovery, the File nodes and extraction.
  const Clock::time_point build_start = Clock::now();
  auto files = veltra::discover_files(corpus, false);
  if (!files.ok()) {
    std::fprintf(stderr, "%s\n", files.error().display().c_str());
    return 1;
  }
  CodeGraph graph("corpus");
  size_t failed = 0;
  std::vector<veltra::RouteCandidate> candidates;
  for (const veltra::DiscoveredFile& file : *files) {
    // The node name is the part after the last '/', or the whole path when there is none.
    const size_t slash = file.rel_path.rfind('/');
    graph.add_node(Node::make(NodeLabel::File,
                              slash == std::string::npos ? file.rel_path : file.rel_path.substr(slash + 1),
                              "corpus::" + file.rel_path + "::__file__", file.path, 0, 0));
  }
  for (const veltra::DiscoveredFile& file : *files) {
    auto extraction = veltra::extract_file(file, "corpus");
    // Files that fail extraction are counted and add no definition nodes, but their File node
    // stays.
    if (!extraction.ok()) {
      ++failed;
      continue;
    }
    for (veltra::DefinitionRecord& definition : extraction->definitions) {
      // The extraction result is dropped after this loop, so the name and qualified name are moved
      // rather than copied.
      graph.add_node(Node::make(definition.label, std::move(definition.name),
                                std::move(definition.qualified_name), file.rel_path, definition.line_start,
                                definition.line_end));
    }
  }
  size_t functions = 0;
  for (const Node& node : graph.nodes()) {
    // The bool adds 1 for each Function or Method and 0 otherwise.
    functions += node.label == NodeLabel::Function || node.label == NodeLabel::Method;
  }
  std::printf(
      "corpus: %zu files (%zu not extracted), %zu nodes, %zu Function/Method, built in %.0f ms (RSS %.0f "
      "MiB)\n",
      files->size(), failed, graph.nodes().size(), functions, milliseconds_since(build_start),
      memory_mib().first);

  Clock::time_point start = Clock::now();
  veltra::link_tests(graph);
  // No edges exist before link_tests, so the total equals the edges it added.
  std::printf("  link_tests: %.0f ms, %zu TESTS_FILE edges\n", milliseconds_since(start),
              graph.edges().size());
  const size_t before_routes = graph.edges().size();
  start = Clock::now();
  veltra::link_routes(graph);
  std::printf("  link_routes: %.0f ms, %zu HANDLES edges\n", milliseconds_since(start),
              graph.edges().size() - before_routes);
  measure_similarity(graph);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // co-change takes an optional RUNS parsed by atoi, defaulting to 5. similarity and corpus need
  // exactly one argument, and anything else prints the usage and exits with 2.
  if (mode == "co-change" && argc >= 3) return bench_co_change(argv[2], argc > 3 ? std::atoi(argv[3]) : 5);
  if (mode == "similarity" && argc == 3) return bench_similarity(argv[2]);
  if (mode == "corpus" && argc == 3) return bench_corpus(argv[2]);
  std::fprintf(stderr, "usage: bench_enrich co-change REPO [RUNS] | similarity NAMES.tsv | corpus DIR\n");
  return 2;
}
