/*
 * Tests run_enrichment on a small graph of two file nodes and three definitions. Without git
 * history, the passes must add exactly a TestsFile, a Handles and a SimilarTo edge, in that order.
 * A '.git' file naming no repository, or a missing repository directory, must still succeed with
 * the same three edges.
 */
#include "enrich/enrichment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "enrich/graph_fixtures.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

namespace fs = std::filesystem;
using testing::add_definition;
using testing::add_file;

class RunEnrichmentTest : public ::testing::Test {
 protected:
  // A small repository graph touching every pass but co-change.
  CodeGraph sample_graph() {
    CodeGraph graph("shop");
    // File nodes get absolute paths under the temporary repository, while definitions name files
    // by their relative path.
    add_file(graph, "src/parser.py", (repo_ / "src/parser.py").string());
    add_file(graph, "tests/test_parser.py", (repo_ / "tests/test_parser.py").string());
    add_definition(graph, "parse", "src/parser.py");
    add_definition(graph, "test_parse", "tests/test_parser.py");
    // No file node is added for src/routes.py.
    add_definition(graph, "get_user", "src/routes.py");
    return graph;
  }

  std::vector<EdgeType> edge_types(const CodeGraph& graph) {
    std::vector<EdgeType> types;
    for (const Edge& edge : graph.edges()) types.push_back(edge.edge_type);
    return types;
  }

  testing::TempDir dir_;
  // Members are initialized in declaration order, so dir_ must come first or this would read an
  // unconstructed TempDir.
  const fs::path repo_ = dir_.path();
};

TEST_F(RunEnrichmentTest, PassesRunInOrderWithoutHistory) {
  CodeGraph graph = sample_graph();
  ASSERT_TRUE(run_enrichment(graph, repo_.string()).ok());
  EXPECT_EQ(edge_types(graph),
            (std::vector<EdgeType>{EdgeType::TestsFile, EdgeType::Handles, EdgeType::SimilarTo}));
}

TEST_F(RunEnrichmentTest, BrokenGitEntryStillSucceeds) {
  // A ".git" file that names no repository: the history query fails, the step does not.
  { std::ofstream(repo_ / ".git") << "gitdir: /nonexistent/veltra\n"; }
  CodeGraph graph = sample_graph();
  // The trailing slash checks that this spelling of the root is accepted too.
  ASSERT_TRUE(run_enrichment(graph, repo_.string() + "/").ok());
  EXPECT_EQ(graph.edges().size(), 3u);
}

TEST_F(RunEnrichmentTest, MissingRepositoryStillSucceeds) {
  CodeGraph graph = sample_graph();
  ASSERT_TRUE(run_enrichment(graph, (repo_ / "missing").string()).ok());
  EXPECT_EQ(graph.edges().size(), 3u);
}

}  // namespace
}  // namespace veltra
