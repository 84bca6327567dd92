// Latency of the query functions on the database of a large indexed tree, next to the floor of
// opening the store and reading and decoding every node once (GraphStore::all_nodes).
//
// Usage: bench_query [repo_path] [runs] [reuse]
//   repo_path  the tree to index and query (default /tmp/veltra-corpora/py, see make_corpora.sh)
//   runs       calls per query (default 30)
//   reuse      query the database of an earlier run instead of indexing again
// The database goes to /tmp/veltra-query-bench/{project}.db, apart from the shared cache directory.
// Every call opens its own GraphStore, as the module does.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "index/index_pipeline.h"
#include "index/index_request.h"
#include "query/architecture.h"
#include "query/change_detection.h"
#include "query/node_search.h"
#include "query/traversal.h"
#include "store/graph_store.h"

namespace {

using veltra::GraphStore;
using Clock = std::chrono::steady_clock;

struct Timing {
  double median_ms;
  double worst_ms;
};

[[noreturn]] void fail(const std::string& what, const veltra::CoreError& error) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), error.display().c_str());
  std::exit(1);
}

GraphStore open_store(const std::string& db_path) {
  veltra::Result<GraphStore> store = GraphStore::open(db_path);
  if (!store.ok()) fail("open " + db_path, store.error());
  return std::move(store).value();
}

// Runs `query` on a freshly opened store `runs` times; `query` returns a result size that is
// printed once so that the work cannot be optimised away and the reader sees what was measured.
Timing measure(const std::string& db_path, int runs, const std::function<size_t(GraphStore&)>& query,
               size_t& answer_size) {
  std::vector<double> samples;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    GraphStore store = open_store(db_path);
    answer_size = query(store);
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return Timing{samples[samples.size() / 2], samples.back()};
}

template <class T>
T checked(veltra::Result<T> result, const char* what) {
  if (!result.ok()) fail(what, result.error());
  return std::move(result).value();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string repo_path = argc > 1 ? argv[1] : "/tmp/veltra-corpora/py";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

  const std::string bench_dir = "/tmp/veltra-query-bench";
  ::mkdir(bench_dir.c_str(), 0700);
  const std::string db_path =
      bench_dir + "/" + veltra::project_name_from_path(repo_path) + "." + veltra::DB_FILE_EXTENSION;
  if (argc <= 3 || std::string(argv[3]) != "reuse") {
    const auto index_start = Clock::now();
    const veltra::IndexResult indexed =
        checked(veltra::IndexPipeline::run(repo_path, db_path, false), "index");
    const double index_ms = std::chrono::duration<double, std::milli>(Clock::now() - index_start).count();
    std::printf("indexed %s: %llu nodes, %llu edges in %.0f ms\n", repo_path.c_str(),
                static_cast<unsigned long long>(indexed.node_count),
                static_cast<unsigned long long>(indexed.edge_count), index_ms);
  }

  // Starting points: the Function with the most outgoing edges (hub) and one with the median number
  // of them (typical), each with the node its outbound fan reaches last as the path target.
  struct Start {
    std::string from;
    std::string to;
  };
  Start hub;
  Start typical;
  {
    GraphStore store = open_store(db_path);
    std::vector<std::pair<size_t, std::string>> functions;
    for (const veltra::Node& node : checked(store.all_nodes(), "all_nodes")) {
      if (node.label != veltra::NodeLabel::Function) continue;
      functions.emplace_back(checked(store.edges_from(node.id), "edges_from").size(), node.qualified_name);
    }
    std::stable_sort(functions.begin(), functions.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto [start, index] : {std::pair{&hub, size_t{0}}, std::pair{&typical, functions.size() / 2}}) {
      start->from = functions[index].second;
      const auto fan = checked(veltra::trace_fan(store, start->from, "outbound", 5), "trace_fan");
      start->to = fan.back().node.qualified_name;
      std::printf("start %s (%zu outgoing edges), path target %s at depth %u\n", start->from.c_str(),
                  functions[index].first, start->to.c_str(), fan.back().depth);
    }
  }

  struct Query {
    const char* name;
    std::function<size_t(GraphStore&)> run;
  };
  veltra::SearchParams plain;
  plain.query = "get";
  veltra::SearchParams filtered;
  filtered.query = "e";
  filtered.name_pattern = "^[a-z_]+\\d*$";
  filtered.max_degree = 3;
  filtered.relationship = "CALLS";
  filtered.limit = 100;
  const std::vector<Query> queries = {
      {"all_nodes (floor)", [](GraphStore& s) { return checked(s.all_nodes(), "all_nodes").size(); }},
      {"search_nodes \"get\"",
       [&](GraphStore& s) { return checked(veltra::search_nodes(s, plain), "search").size(); }},
      {"search_nodes filtered",
       [&](GraphStore& s) { return checked(veltra::search_nodes(s, filtered), "search").size(); }},
      {"trace_fan hub depth 3",
       [&](GraphStore& s) { return checked(veltra::trace_fan(s, hub.from, "both", 3), "trace_fan").size(); }},
      {"trace_fan typical depth 3",
       [&](GraphStore& s) {
         return checked(veltra::trace_fan(s, typical.from, "both", 3), "trace_fan").size();
       }},
      {"trace_path hub max 5",
       [&](GraphStore& s) {
         return checked(veltra::trace_path(s, hub.from, hub.to, 5), "trace_path").size();
       }},
      {"trace_path typical max 5",
       [&](GraphStore& s) {
         return checked(veltra::trace_path(s, typical.from, typical.to, 5), "trace_path").size();
       }},
      {"get_architecture",
       [&](GraphStore& s) {
         return checked(veltra::get_architecture(s, "p"), "architecture").packages.size();
       }},
      {"detect_changes",
       [&](GraphStore& s) { return checked(veltra::detect_changes(s, repo_path), "detect_changes").size(); }},
  };

  std::printf("%-26s %10s %10s %8s %8s\n", "query", "median ms", "worst ms", "ratio", "answer");
  double floor_ms = 0;
  for (const Query& query : queries) {
    size_t answer_size = 0;
    const Timing timing = measure(db_path, runs, query.run, answer_size);
    if (floor_ms == 0) floor_ms = timing.median_ms;
    std::printf("%-26s %10.2f %10.2f %8.2f %8zu\n", query.name, timing.median_ms, timing.worst_ms,
                timing.median_ms / floor_ms, answer_size);
  }
  return 0;
}
