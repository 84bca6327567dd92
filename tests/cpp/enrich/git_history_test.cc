/*
 * Tests git co-change enrichment in two layers. The pure functions come first: parse_commit_list
 * splits output on COMMIT lines into per-commit path lists, count_co_changes turns commits into
 * scored file pairs, and format_coupling_score prints the scores. Then GitCoChangeTest builds real
 * repositories with git fast-import under an isolated HOME. It runs link_co_changes on graphs of
 * file nodes and reads back the CO_CHANGED edges. These cover the thresholds, path spellings,
 * non-ASCII names, the one-year window, paths without nodes, and that only the indexed
 * repository's own history is read.
 */
#include "enrich/git_history.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "enrich/enrichment.h"
#include "enrich/graph_fixtures.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

namespace fs = std::filesystem;
using testing::add_file;

TEST(ParseCommitListTest, LinesAndCommits) {
  struct Case {
    const char* title;
    std::string output;
    CommitList expected;
  };
  // Lines are trimmed of Unicode white space, CR included, and empty lines are dropped. A COMMIT
  // line starts a new commit, and commits with no paths vanish. Paths seen before the first
  // separator form a commit of their own. A double-quoted line is unquoted, with octal and
  // backslash escapes.
  const Case cases[] = {
      {"plain", "COMMIT\na.py\nb.py\nCOMMIT\nc.py", {{"a.py", "b.py"}, {"c.py"}}},
      {"crlf and blank lines", "COMMIT\r\na.py\r\n\r\nCOMMIT\r\n\r\nb.py\r\n", {{"a.py"}, {"b.py"}}},
      {"unicode trimming", "  COMMIT \n\u00a0a.py\u3000\n\tb c.py \n", {{"a.py", "b c.py"}}},
      {"commits without paths vanish", "COMMIT\nCOMMIT\n\nCOMMIT\nx.py\nCOMMIT\n", {{"x.py"}}},
      {"paths before the first separator", "a.py\nCOMMIT\nb.py", {{"a.py"}, {"b.py"}}},
      {"quoted paths",
       "COMMIT\n\"caf\\303\\251.py\"\n\"tab\\there\\\"q\\\\\"\n",
       {{"café.py", "tab\there\"q\\"}}},
      {"raw utf-8", "COMMIT\ndonnées/café.py\n", {{"données/café.py"}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_commit_list(c.output), c.expected) << c.title;
}

TEST(ParseCommitListTest, UnreadableOutputGivesNothing) {
  // One unreadable line makes the whole output unreadable: the result is nullopt, not a partial
  // list.
  const char* cases[] = {
      "COMMIT\na\xff.py\n",           // not UTF-8
      "COMMIT\n\"a\\377.py\"\n",      // quoted, but not UTF-8 once unquoted
      "COMMIT\n\"a\\9.py\"\n",        // malformed escape
      "COMMIT\n\"unterminated.py\n",  // malformed quoting
  };
  for (const char* output : cases) EXPECT_EQ(parse_commit_list(output), std::nullopt) << output;
}

TEST(FormatCouplingScoreTest, TwoDecimalsTiesToEven) {
  struct Case {
    double score;
    const char* expected;
  };
  // Exact eighths show ties to even: 5/8 = 0.625 gives 0.62, 3/8 = 0.375 gives 0.38, and 7/8 =
  // 0.875 gives 0.88, each rounding to an even last digit.
  const Case cases[] = {{3.0 / 4, "0.75"}, {5.0 / 8, "0.62"}, {3.0 / 8, "0.38"}, {7.0 / 8, "0.88"},
                        {1.0, "1.00"},     {1.0 / 3, "0.33"}, {2.0 / 3, "0.67"}, {3.0 / 10, "0.30"}};
  for (const Case& c : cases) EXPECT_EQ(format_coupling_score(c.score), c.expected) << c.score;
}

// `times` commits naming exactly `paths`.
void repeat(CommitList& commits, size_t times, const std::vector<std::string>& paths) {
  for (size_t i = 0; i < times; ++i) commits.push_back(paths);
}

// Names f100.py, f101.py and so on, so a long list shares f100.py and f101.py with a later
// two-file commit.
std::vector<std::string> numbered_files(size_t count) {
  std::vector<std::string> files;
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%zu.py", 100 + i);
    files.emplace_back(name);
  }
  return files;
}

TEST(CountCoChangesTest, Thresholds) {
  CommitList commits;
  // C counts the commits naming both files, and M the commits touching a file (equal for both
  // files of every pair here). The score is C/M. Here a.py and b.py are each touched 3 + 1 = 4
  // times, so 3/4 = 0.75.
  repeat(commits, 3, {"a.py", "b.py"});  // C 3, M 4: 0.75
  repeat(commits, 1, {"a.py"});
  repeat(commits, 1, {"b.py"});
  repeat(commits, 2, {"two1.py", "two2.py"});  // C 2: never
  // 3/10 = 0.3 is kept, while 3/11 ≈ 0.27 below is dropped, so the minimum score is inclusive.
  repeat(commits, 3, {"m10a.py", "m10b.py"});  // C 3, M 10: exactly 0.3
  repeat(commits, 7, {"m10a.py"});
  repeat(commits, 7, {"m10b.py"});
  repeat(commits, 3, {"m11a.py", "m11b.py"});  // C 3, M 11: below
  repeat(commits, 8, {"m11a.py"});
  repeat(commits, 8, {"m11b.py"});
  // Upper case precedes lower case in byte order, so this pair is stored as (B.py, z.py) and sorts
  // ahead of a.py.
  repeat(commits, 3, {"z.py", "B.py"});  // upper case sorts first
  using Row = std::tuple<std::string, std::string, uint32_t, double>;
  std::vector<Row> rows;
  for (const CoChange& pair : count_co_changes(commits))
    rows.emplace_back(pair.a, pair.b, pair.count, pair.score);
  // Rows come sorted by path pair. The C 2 pair and the 3/11 pair are absent.
  EXPECT_EQ(rows, (std::vector<Row>{
                      {"B.py", "z.py", 3, 1.0}, {"a.py", "b.py", 3, 0.75}, {"m10a.py", "m10b.py", 3, 0.3}}));
}

TEST(CountCoChangesTest, CommitsOfMoreThanTwentyPathsAreIgnored) {
  CommitList twenty;
  repeat(twenty, 3, numbered_files(20));
  // Exactly 20 paths still count: 20 × 19 / 2 = 190 pairs, each scoring 3/3.
  EXPECT_EQ(count_co_changes(twenty).size(), 190u);

  CommitList twenty_one;
  repeat(twenty_one, 3, numbered_files(21));
  // If the 21-path commits counted, every pair of their files would appear and f100/f101 would
  // have M = 6. Instead only that pair shows, with M 3 from the small commits, so the score is 3/3
  // = 1.0.
  repeat(twenty_one, 3, {"f100.py", "f101.py"});  // C 3, M 3 only if the big commits count nowhere
  const std::vector<CoChange> co_changes = count_co_changes(twenty_one);
  ASSERT_EQ(co_changes.size(), 1u);
  EXPECT_EQ(co_changes[0].score, 1.0);
}

// Real repositories, built with git fast-import so that each needs two git processes. Commit dates
// are relative to now (the history window is one year). Git reads no configuration of the machine
// or of the user while these tests run.
class GitCoChangeTest : public ::testing::Test {
 protected:
  // Saves every variable it overrides so that TearDownTestSuite can restore it. It then points
  // HOME and XDG_CONFIG_HOME at an empty directory and disables system configuration, so no user
  // or machine git settings apply. GIT_DIR is unset so git finds each repository from its
  // directory.
  static void SetUpTestSuite() {
    home_ = std::make_unique<testing::TempDir>();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_NOSYSTEM", "GIT_DIR"}) {
      const char* value = ::getenv(name);
      // An unset variable is saved as nullopt, so teardown unsets it instead of setting it empty.
      saved_environment().emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", home_->path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home_->path().c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::unsetenv("GIT_DIR");
  }
  static void TearDownTestSuite() {
    for (const auto& [name, value] : saved_environment()) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // The temporary home is removed only after the environment no longer names it.
    home_.reset();
  }

  // A fresh repository in a new temporary directory, with `commits` replayed oldest first; commit k
  // of n is dated n - k minutes ago, or `age_seconds` ago when that is given.
  fs::path make_repository(const CommitList& commits, std::optional<long> age_seconds = std::nullopt) {
    // Each TempDir is kept in directories_, so the repository lives until the fixture is destroyed
    // at the end of the test.
    const fs::path directory = directories_.emplace_back(std::make_unique<testing::TempDir>())->path();
    // The branch is named explicitly, so refs/heads/main in the stream is the branch that HEAD
    // points to.
    run_shell("git init -q -b main '" + directory.string() + "'");
    // A repository with no commits stays empty, which the 'no commits' case and the GIT_DIR check
    // use.
    if (commits.empty()) return directory;
    // The stream file sits beside the repository directory, not inside it, and is removed after
    // the import.
    const fs::path stream_path = directory.string() + ".stream";
    {
      std::ofstream stream(stream_path, std::ios::binary);
      const long now = static_cast<long>(std::time(nullptr));
      for (size_t k = 0; k < commits.size(); ++k) {
        // With 3 commits, k = 0 is dated 180 s ago, k = 1 120 s ago and k = 2 60 s ago, so times
        // rise oldest first. A given age_seconds gives every commit the same time.
        const long when = now - (age_seconds ? *age_seconds : static_cast<long>(60 * (commits.size() - k)));
        stream << "commit refs/heads/main\n"
               << "author Veltra Test <test@example.com> " << when << " +0000\n"
               << "committer Veltra Test <test@example.com> " << when << " +0000\n"
               << "data 1\nc\n";
        for (const std::string& path : commits[k]) {
          // The content is the commit index, so each commit really changes every file it names;
          // repeating the same content would record no modification.
          const std::string content = std::to_string(k) + "\n";
          stream << "M 100644 inline " << path << "\ndata " << content.size() << "\n" << content;
        }
        stream << "\n";
      }
    }
    // fast-import writes only history and checks nothing out, so the files exist in git and not in
    // the work tree.
    run_shell("git -C '" + directory.string() + "' fast-import --quiet < '" + stream_path.string() + "'");
    fs::remove(stream_path);
    return directory;
  }

  static void run_shell(const std::string& command) {
    // Output is discarded, and a nonzero exit status fails the test with the command shown.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }

  // CO_CHANGED edges as (source file, target file, co_changes, coupling_score), by rel path.
  static std::vector<std::vector<std::string>> co_changes_of(const CodeGraph& graph) {
    std::vector<std::vector<std::string>> found;
    for (const Edge& edge : graph.edges()) {
      // Other edge types are skipped, so graphs with definitions can be checked too.
      if (edge.edge_type != EdgeType::CoChanged) continue;
      // Each CO_CHANGED edge carries exactly these two properties and no confidence.
      EXPECT_EQ(edge.properties.size(), 2u);
      EXPECT_EQ(edge.confidence, std::nullopt);
      // Endpoints are reported by node name, which per the expected rows is the last path
      // component (src/a.py shows as a.py).
      found.push_back({graph.node_by_id(edge.source_id)->name, graph.node_by_id(edge.target_id)->name,
                       edge.properties.at("co_changes"), edge.properties.at("coupling_score")});
    }
    return found;
  }

  // A graph of the files `rel_paths` walked from `repo_path` as given.
  static CodeGraph graph_of(const std::string& repo_path, const std::vector<std::string>& rel_paths) {
    CodeGraph graph("repo");
    for (const std::string& rel_path : rel_paths) {
      // A separator is inserted unless repo_path is empty or already ends in one, so 'repo' and
      // 'repo/' both give 'repo/a.py'.
      const bool separator = repo_path.empty() || repo_path.ends_with('/');
      add_file(graph, rel_path, repo_path + (separator ? "" : "/") + rel_path);
    }
    return graph;
  }

  // The CO_CHANGED edges that the history of `repo` gives a graph of `files`.
  static std::vector<std::vector<std::string>> link(const fs::path& repo,
                                                    const std::vector<std::string>& files) {
    CodeGraph graph = graph_of(repo.string(), files);
    // link_co_changes must succeed even when it finds no history; a lack of edges shows only as an
    // empty row list.
    EXPECT_TRUE(link_co_changes(graph, repo.string()).ok());
    return co_changes_of(graph);
  }

  static std::vector<std::pair<std::string, std::optional<std::string>>>& saved_environment() {
    // A function-local static holds the saved values between the suite's static setup and
    // teardown.
    static std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    return saved;
  }

  // Shared by every test of the suite; created in SetUpTestSuite and dropped in TearDownTestSuite.
  static inline std::unique_ptr<testing::TempDir> home_;
  std::vector<std::unique_ptr<testing::TempDir>> directories_;
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(GitCoChangeTest, HistoriesAndTheirEdges) {
  struct Case {
    const char* title;
    CommitList commits;
    Rows expected;
  };
  CommitList three_plus_alone, two_together, ten, eleven, wide, direction;
  repeat(three_plus_alone, 3, {"a.py", "b.py"});
  repeat(three_plus_alone, 1, {"a.py"});
  repeat(three_plus_alone, 1, {"b.py"});
  repeat(two_together, 2, {"a.py", "b.py"});
  repeat(two_together, 4, {"a.py"});
  repeat(ten, 3, {"a.py", "b.py"});
  repeat(ten, 7, {"a.py"});
  repeat(ten, 7, {"b.py"});
  eleven = ten;
  repeat(eleven, 1, {"a.py"});
  repeat(eleven, 1, {"b.py"});
  // The 19 numbered files plus a.py and b.py make a 21-path commit, over the limit, so the 'wide'
  // history leaves a.py and b.py at C 2.
  std::vector<std::string> twenty_one = numbered_files(19);
  twenty_one.insert(twenty_one.end(), {"a.py", "b.py"});
  repeat(wide, 2, {"a.py", "b.py"});
  repeat(wide, 1, twenty_one);
  repeat(direction, 3, {"a.py", "B.py"});
  // These are the count_co_changes thresholds again, now through git. 'two together' has C 2, 'M =
  // 11' scores 3/11 below 0.3, and scores come out formatted to two decimals.
  const Case cases[] = {
      {"three together, each once alone", three_plus_alone, {{"a.py", "b.py", "3", "0.75"}}},
      {"two together", two_together, {}},
      {"M = 10", ten, {{"a.py", "b.py", "3", "0.30"}}},
      {"M = 11", eleven, {}},
      {"a 21-file commit counts for nothing", wide, {}},
      {"upper case sorts first", direction, {{"B.py", "a.py", "3", "1.00"}}},
      {"no commits", {}, {}},
  };
  for (const Case& c : cases) {
    const fs::path repo = make_repository(c.commits);
    // Every case links the same four file nodes, whatever paths its commits name.
    EXPECT_EQ(link(repo, {"B.py", "a.py", "b.py", "f100.py"}), c.expected) << c.title;
  }
}

TEST_F(GitCoChangeTest, RepositoryPathSpellings) {
  CommitList commits;
  repeat(commits, 3, {"src/a.py", "src/b.py"});
  const fs::path repo = make_repository(commits);
  // A relative spelling of the same repository, asserted to be relative.
  const std::string relative = fs::relative(repo, fs::current_path()).string();
  ASSERT_FALSE(relative.starts_with('/'));
  // Absolute or relative, with or without a trailing slash: all four spellings must find the
  // history and give the same edge.
  for (const std::string& spelling : {repo.string(), relative, repo.string() + "/", relative + "/"}) {
    CodeGraph graph = graph_of(spelling, {"src/a.py", "src/b.py", "src/c.py"});
    ASSERT_TRUE(link_co_changes(graph, spelling).ok());
    EXPECT_EQ(co_changes_of(graph), (Rows{{"a.py", "b.py", "3", "1.00"}})) << spelling;
  }
}

TEST_F(GitCoChangeTest, NonAsciiFileNames) {
  CommitList commits;
  repeat(commits, 3, {"données/café.py", "données/thé.py"});
  const fs::path repo = make_repository(commits);
  EXPECT_EQ(link(repo, {"données/café.py", "données/thé.py"}), (Rows{{"café.py", "thé.py", "3", "1.00"}}));
}

TEST_F(GitCoChangeTest, OnlyTheLastYearCounts) {
  CommitList commits;
  repeat(commits, 3, {"a.py", "b.py"});
  // All three commits are two years old, outside the one-year window, so nothing counts.
  const fs::path repo = make_repository(commits, 2L * 365 * 24 * 3600);
  EXPECT_EQ(link(repo, {"a.py", "b.py"}), Rows{});
}

TEST_F(GitCoChangeTest, PathsWithoutFileNodesAreSkipped) {
  CommitList commits;
  repeat(commits, 3, {"a.py", "gone.py", "b.py"});
  const fs::path repo = make_repository(commits);
  // gone.py has no file node, so its pairs are dropped while a.py and b.py still score 3/3.
  EXPECT_EQ(link(repo, {"a.py", "b.py"}), (Rows{{"a.py", "b.py", "3", "1.00"}}));
}

// The history read is always the indexed repository's own, never that of a repository named by the
// environment or of an enclosing one.
TEST_F(GitCoChangeTest, NeverReadsAnotherRepositorysHistory) {
  CommitList commits;
  repeat(commits, 3, {"a.py", "b.py"});
  const fs::path outer = make_repository(commits);

  // GIT_DIR naming the outer repository while an empty one is indexed.
  const fs::path empty = make_repository({});
  ::setenv("GIT_DIR", (outer / ".git").c_str(), 1);
  const Rows with_git_dir = link(empty, {"a.py", "b.py"});
  ::unsetenv("GIT_DIR");
  EXPECT_EQ(with_git_dir, Rows{});

  // A directory inside the outer repository whose ".git" is not a repository at all.
  const fs::path nested = outer / "nested";
  // An empty '.git' directory is not a repository, so a search upward would reach the outer
  // history; no edge may appear.
  fs::create_directories(nested / ".git");
  EXPECT_EQ(link(nested, {"a.py", "b.py"}), Rows{});

  // Sanity: the outer history does give the edge.
  EXPECT_EQ(link(outer, {"a.py", "b.py"}), (Rows{{"a.py", "b.py", "3", "1.00"}}));
}

// The enrichment step runs the pass, last, when the repository has a ".git" directory.
TEST_F(GitCoChangeTest, EnrichmentEndsWithTheHistory) {
  CommitList commits;
  repeat(commits, 3, {"a.py", "b.py"});
  const fs::path repo = make_repository(commits);
  CodeGraph graph = graph_of(repo.string(), {"a.py", "b.py"});
  testing::add_definition(graph, "run", "a.py");
  testing::add_definition(graph, "run", "b.py");
  // The repository has a real .git directory, so the co-change pass runs after the other passes.
  ASSERT_TRUE(run_enrichment(graph, repo.string()).ok());
  ASSERT_EQ(graph.edges().size(), 2u);
  // The definitions' SimilarTo edge comes first, and the single CO_CHANGED edge is last.
  EXPECT_EQ(graph.edges()[0].edge_type, EdgeType::SimilarTo);
  EXPECT_EQ(co_changes_of(graph), (Rows{{"a.py", "b.py", "3", "1.00"}}));
}

TEST_F(GitCoChangeTest, MissingDirectoryGivesNothing) {
  CodeGraph graph = graph_of("/nonexistent/veltra/repo", {"a.py"});
  // A missing directory is not an error: the pass succeeds and adds nothing.
  EXPECT_TRUE(link_co_changes(graph, "/nonexistent/veltra/repo").ok());
  EXPECT_TRUE(graph.edges().empty());
}

}  // namespace
}  // namespace veltra
