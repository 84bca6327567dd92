/*
 * Tests the project-level queries over graph databases on disk: `get_graph_schema`,
 * `index_status`, `list_projects` and `delete_project`. Every database is built from `small_graph`
 * and written with `testing::stored`. Handles kept open in a variable such as `holder` show how
 * each call treats a database another handle holds. Errors are checked by kind or by their
 * displayed system text.
 */
#include "query/projects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "query/query_test_support.h"

namespace veltra {
namespace {

using testing::GraphBuilder;
using testing::TempDir;
using Texts = std::vector<std::string>;

// Links the file to C and f, then chains f to g0, g1 and so on, so n extra functions give 3+n
// nodes and 2+n edges. For example, n=3 gives 6 nodes and 5 edges.
CodeGraph small_graph(int extra_functions) {
  GraphBuilder graph;
  const uint64_t file = graph.add(NodeLabel::File, "a.py", "p::a.py::__file__", "/r/a.py");
  const uint64_t cls = graph.add(NodeLabel::Class, "C", "p::a.py::C", "a.py");
  uint64_t previous = graph.add(NodeLabel::Function, "f", "p::a.py::f", "a.py");
  graph.link(file, cls, EdgeType::ContainsFile);
  graph.link(file, previous, EdgeType::ContainsFile);
  for (int index = 0; index < extra_functions; ++index) {
    const uint64_t next = graph.function(testing::numbered("g", index));
    graph.link(previous, next);
    previous = next;
  }
  return graph.graph();
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Labels and edge store names are each listed once, in ascending order. The chained links appear
// under the store name CALLS.
TEST(GraphSchemaTest, DistinctLabelsAndStoreNamesAscending) {
  TempDir scratch;
  GraphStore store = testing::stored(small_graph(3), scratch.file("schema.db"));
  Result<GraphSchema> schema = get_graph_schema(store);
  ASSERT_TRUE(schema.ok());
  EXPECT_EQ(schema->node_labels, (Texts{"Class", "File", "Function"}));
  EXPECT_EQ(schema->edge_types, (Texts{"CALLS", "CONTAINS_FILE"}));
  EXPECT_EQ(schema->node_count, 6u);
  EXPECT_EQ(schema->edge_count, 5u);
}

TEST(IndexStatusTest, NeverCreatesAFileAndCountsWhatIsThere) {
  TempDir scratch;
  // A missing path is reported as not indexed with zero counts, not as an error, and nothing is
  // created there.
  const std::string missing = scratch.file("missing.db");
  Result<IndexStatus> absent = index_status(missing);
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->indexed);
  EXPECT_EQ(absent->project_name, std::nullopt);
  EXPECT_EQ(absent->node_count, 0u);
  EXPECT_FALSE(exists(missing));

  // A path with a NUL byte inside is reported as not indexed rather than failing.
  Result<IndexStatus> nul_in_path =
      index_status(std::string(scratch.file("x.db")) + std::string(1, '\0') + "y");
  ASSERT_TRUE(nul_in_path.ok());
  EXPECT_FALSE(nul_in_path->indexed);

  { ASSERT_TRUE(GraphStore::open(scratch.file("empty.db")).ok()); }
  Result<IndexStatus> empty = index_status(scratch.file("empty.db"));
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->indexed);
  EXPECT_EQ(empty->edge_count, 0u);

  { testing::stored(small_graph(1), scratch.file("full.db")); }
  Result<IndexStatus> full = index_status(scratch.file("full.db"));
  ASSERT_TRUE(full.ok());
  EXPECT_TRUE(full->indexed);
  // This graph has no Project node, and the project name stays empty even though the database is
  // indexed.
  EXPECT_EQ(full->project_name, std::nullopt);
  EXPECT_EQ(full->node_count, 4u);
  EXPECT_EQ(full->edge_count, 3u);

  // A database held by another handle is an error here (unlike list_projects).
  GraphStore holder = testing::stored(small_graph(0), scratch.file("held.db"));
  Result<IndexStatus> held = index_status(scratch.file("held.db"));
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().kind(), CoreErrorKind::Store);
}

TEST(ListProjectsTest, DatabasesByExtensionInListingOrderWithCountsOrZero) {
  TempDir scratch;
  const std::string cache = scratch.file("cache");
  // A cache directory that does not exist gives an empty list, not an error.
  Result<std::vector<ProjectEntry>> none = list_projects(cache);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  std::filesystem::create_directories(cache);
  { testing::stored(small_graph(0), scratch.file("cache/shop.db")); }
  { testing::stored(small_graph(2), scratch.file("cache/a.b.db")); }
  // Only names ending in lower-case ".db" with something before the suffix are listed. UPPER.DB,
  // .db, notes.txt and x.bak are skipped. The junk file, the directory, the FIFO and the held
  // database still appear, with zero counts.
  scratch.write("cache/notes.txt", "x");
  scratch.write("cache/x.bak", "x");
  scratch.write("cache/UPPER.DB", "x");
  scratch.write("cache/.db", "x");
  scratch.write("cache/junk.db", "not a database, long enough to be checked by the store for its header");
  std::filesystem::create_directories(scratch.file("cache/folder.db"));
  ASSERT_EQ(::mkfifo((scratch.file("cache/pipe.db")).c_str(), 0600), 0);
  GraphStore holder = testing::stored(small_graph(5), scratch.file("cache/locked.db"));

  Result<std::vector<ProjectEntry>> listed = list_projects(cache);
  ASSERT_TRUE(listed.ok()) << listed.error().display();
  // The order is the directory's own; compare as a set, then check it matches the listing order.
  std::vector<std::string> listing_order;
  // Applies the same filter as list_projects: longer than three characters, ending in ".db", with
  // the suffix stripped.
  for (const auto& item : std::filesystem::directory_iterator(cache)) {
    const std::string name = item.path().filename().string();
    if (name.size() > 3 && name.substr(name.size() - 3) == ".db")
      listing_order.push_back(name.substr(0, name.size() - 3));
  }
  std::vector<std::string> names;
  for (const ProjectEntry& entry : listed.value()) names.push_back(entry.name);
  EXPECT_EQ(names, listing_order);

  std::sort(listed->begin(), listed->end(),
            [](const ProjectEntry& a, const ProjectEntry& b) { return a.name < b.name; });
  struct Expected {
    std::string name;
    uint64_t nodes, edges;
  };
  // Only the last ".db" is removed, so "a.b.db" lists as "a.b". small_graph(2) gives 5 nodes and 4
  // edges, and small_graph(0) gives 3 and 2.
  const std::vector<Expected> expected = {{"a.b", 5, 4},    {"folder", 0, 0}, {"junk", 0, 0},
                                          {"locked", 0, 0}, {"pipe", 0, 0},   {"shop", 3, 2}};
  ASSERT_EQ(listed->size(), expected.size());
  for (size_t index = 0; index < expected.size(); ++index) {
    const ProjectEntry& entry = listed->at(index);
    EXPECT_EQ(entry.name, expected[index].name);
    EXPECT_EQ(entry.db_path, cache + "/" + expected[index].name + ".db");
    EXPECT_EQ(entry.node_count, expected[index].nodes) << entry.name;
    EXPECT_EQ(entry.edge_count, expected[index].edges) << entry.name;
  }

  // A trailing slash on the cache directory is not doubled in db_path.
  Result<std::vector<ProjectEntry>> with_slash = list_projects(cache + "/");
  ASSERT_TRUE(with_slash.ok());
  EXPECT_NE(std::find_if(with_slash->begin(), with_slash->end(),
                         [&](const ProjectEntry& e) { return e.db_path == cache + "/shop.db"; }),
            with_slash->end());
}

TEST(ListProjectsTest, ACacheDirectoryThatIsAFileGivesTheBareSystemText) {
  TempDir scratch;
  scratch.write("file", "x");
  Result<std::vector<ProjectEntry>> listed = list_projects(scratch.file("file"));
  ASSERT_FALSE(listed.ok());
  // The error text is only the system message and its error number, without the path.
  EXPECT_EQ(listed.error().display(), "Not a directory (os error 20)");
}

TEST(DeleteProjectTest, RemovesOnceAndReportsDirectoriesWithTheSystemText) {
  TempDir scratch;
  // The file is removed even while holder keeps it open. A second call returns false because
  // nothing was left to remove.
  GraphStore holder = testing::stored(small_graph(0), scratch.file("p.db"));
  Result<bool> first = delete_project(scratch.file("p.db"));
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first.value());
  EXPECT_FALSE(exists(scratch.file("p.db")));
  Result<bool> second = delete_project(scratch.file("p.db"));
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second.value());

  // A NUL byte never shortens the path to another file.
  scratch.write("q.db", "x");
  // The path with a NUL byte is not cut at the NUL, so q.db is left alone and the call reports
  // that nothing was removed.
  Result<bool> cut = delete_project(std::string(scratch.file("q.db")) + std::string(1, '\0') + "z");
  ASSERT_TRUE(cut.ok());
  EXPECT_FALSE(cut.value());
  EXPECT_TRUE(exists(scratch.file("q.db")));

  std::filesystem::create_directories(scratch.file("dir.db"));
  // A directory named like a database is an error and is left in place.
  Result<bool> directory = delete_project(scratch.file("dir.db"));
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().display(), "Is a directory (os error 21)");
  EXPECT_TRUE(exists(scratch.file("dir.db")));
}

}  // namespace
}  // namespace veltra
