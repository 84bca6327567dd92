// Writes that fail part-way leave the file as it was. The failure is a file-size limit set in a
// child process: the tests may run as root, so permission bits would not stop a write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "graph/code_graph.h"
#include "store/graph_store.h"
#include "store/store_test_support.h"

namespace veltra {
namespace {

using testing::TempDir;

CodeGraph numbered_graph(int node_count, const std::string& prefix) {
  CodeGraph graph("p");
  for (int i = 0; i < node_count; ++i) {
    Node node = Node::make(NodeLabel::Function, std::string("f").append(std::to_string(i)),
                           prefix + std::to_string(i), "a.py", 1, 2);
    node.properties["doc"] = std::string(200, 'd');
    const uint64_t id = graph.add_node(std::move(node));
    if (id > 1) graph.add_edge({id - 1, id, EdgeType::Calls, 0.5, {}});
  }
  return graph;
}

// Runs `attempt` in a child process whose files may not grow past their current size; returns
// what the child reported ("" when the child died without a report).
template <class Attempt>
std::string in_child_with_size_limit(const std::string& path, Attempt&& attempt) {
  int report[2];
  if (pipe(report) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of killing
    std::string outcome;
    if (auto store = GraphStore::open(path)) {
      const auto size = static_cast<rlim_t>(std::filesystem::file_size(path));
      const rlimit limit{size, size};
      outcome = setrlimit(RLIMIT_FSIZE, &limit) == 0 ? attempt(*store) : "setrlimit failed";
    } else {
      outcome = std::string("open failed: ").append(store.error().display());
    }
    const ssize_t written = write(report[1], outcome.data(), outcome.size());
    _exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  close(report[1]);
  std::string outcome;
  char buffer[256];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, got);
  close(report[0]);
  waitpid(child, nullptr, 0);
  return outcome;
}

TEST(GraphStoreFailureTest, FailedCommitKeepsThePreviousGraph) {
  TempDir dir;
  const std::string path = dir.file("p.db");
  const CodeGraph before = numbered_graph(3, "old");
  {
    auto store = GraphStore::open(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->write_graph(before.nodes(), before.edges()));
  }

  // Small enough to stay in SQLite's page cache until the commit, which then cannot grow the file.
  const CodeGraph larger = numbered_graph(400, "new");
  const std::string outcome = in_child_with_size_limit(path, [&](GraphStore& store) -> std::string {
    auto written = store.write_graph(larger.nodes(), larger.edges());
    if (written) return "write_graph succeeded";
    auto count = store.node_count();  // the handle stays usable after the failure
    if (!count) return std::string("node_count failed: ").append(count.error().display());
    return written.error().display() + " | nodes " + std::to_string(*count);
  });
  EXPECT_EQ(outcome, "Store error: I/O error: File too large (os error 27) | nodes 3");

  EXPECT_EQ(testing::directory_entries(dir.path()), std::vector<std::string>{"p.db"});
  auto store = GraphStore::open(path);
  ASSERT_TRUE(store) << store.error().display();
  EXPECT_EQ(*store->node_count(), 3u);
  EXPECT_EQ(*store->edge_count(), 2u);
  auto nodes = store->all_nodes();
  ASSERT_TRUE(nodes) << nodes.error().display();
  EXPECT_EQ(*nodes, before.nodes());
  EXPECT_EQ(*store->get_node_by_qualified_name("new0"), std::nullopt);
}

TEST(GraphStoreFailureTest, FailedFileStampWriteKeepsThePreviousStamps) {
  TempDir dir;
  const std::string path = dir.file("p.db");
  {
    auto store = GraphStore::open(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->write_file_hashes("p", {{"a.py", {1, 2}}}));
  }
  std::vector<std::pair<std::string, FileStamp>> many;
  for (int i = 0; i < 5000; ++i)
    many.emplace_back(std::string("dir/file_").append(std::to_string(i)).append(".py"), FileStamp{3, 4});
  const std::string outcome = in_child_with_size_limit(path, [&](GraphStore& store) -> std::string {
    auto written = store.write_file_hashes("p", many);
    return written ? "write_file_hashes succeeded" : written.error().message();
  });
  EXPECT_EQ(outcome.rfind("I/O error: ", 0), 0u) << outcome;

  auto store = GraphStore::open(path);
  ASSERT_TRUE(store) << store.error().display();
  using Stamps = std::vector<std::pair<std::string, FileStamp>>;
  EXPECT_EQ(*store->file_hashes_of_project("p"), (Stamps{{"a.py", {1, 2}}}));
}

}  // namespace
}  // namespace veltra
