// discover_files over real directory trees: the walk, the filters, ignore sources, names that are
// not UTF-8, and failures.
#include "extract/discovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "discovery_test_tree.h"

namespace veltra {
namespace {

using testing::ScopedGitEnvironment;
using testing::ScratchTree;

// Keeps discover_files' order, so tests that compare these lists check the sort order as well as
// the contents.
std::vector<std::string> rel_paths(const std::vector<DiscoveredFile>& files) {
  std::vector<std::string> paths;
  for (const DiscoveredFile& file : files) paths.push_back(file.rel_path);
  return paths;
}

// A failed discovery is recorded as a test failure and gives an empty list, so the comparison
// after it also reports the difference.
std::vector<std::string> discover(const std::filesystem::path& root, bool fast = false) {
  Result<std::vector<DiscoveredFile>> files = discover_files(root.string(), fast);
  if (!files) {
    ADD_FAILURE() << files.error().display();
    return {};
  }
  return rel_paths(*files);
}

// Members are built in declaration order, and environment_ is built from tree_. tree_ must
// therefore stay declared first.
class DiscoveryTest : public ::testing::Test {
 protected:
  ScratchTree tree_;
  ScopedGitEnvironment environment_{tree_};
};

// The expected lists are in byte order: '.' sorts before uppercase, and uppercase before '_' and
// lowercase. So "B.py" comes before "a/z.py", and "a/z.py" before "a_b.py" because '/' is below
// '_'.
TEST_F(DiscoveryTest, FiltersByNameListsInBothModesAndSortsByBytes) {
  for (const char* rel : {"a/z.py",
                          "b.py",
                          "a_b.py",
                          "B.py",
                          "node_modules/x.js",
                          "deep/x/node_modules/y.js",
                          "Node_Modules/m.js",
                          "docs/example.py",
                          "build/gen.py",
                          "src/app.test.ts",
                          "src/types.d.ts",
                          "static/vendor.min.js",
                          "module.py~",
                          "cache.pyc",
                          "lib.so",
                          "setup.PY",
                          "README.md",
                          "Makefile",
                          "lib.mjs",
                          "lib.cjs",
                          "view.jsx",
                          "view.tsx",
                          ".eslintrc.js",
                          "tests/test_a.py",
                          "test/t.py",
                          "mock_client.py",
                          ".py",
                          ".venv/lib/site.py",
                          "pkg/__pycache__/m.py",
                          "pkg/vendor/v.py",
                          "pkg/Vendor/v.py"}) {
    // The content is the same for every file, so only names and directories decide what is kept.
    tree_.write(rel, "x = 1\n");
  }
  // Full mode drops the always-pruned directories (node_modules at any depth, .venv, __pycache__,
  // vendor), the both-mode suffixes, and files without a language: README.md, Makefile, setup.PY
  // and ".py". "Node_Modules" and "pkg/Vendor" survive because matching is case-sensitive.
  const std::vector<std::string> full = {".eslintrc.js",
                                         "B.py",
                                         "Node_Modules/m.js",
                                         "a/z.py",
                                         "a_b.py",
                                         "b.py",
                                         "build/gen.py",
                                         "docs/example.py",
                                         "lib.cjs",
                                         "lib.mjs",
                                         "mock_client.py",
                                         "pkg/Vendor/v.py",
                                         "src/app.test.ts",
                                         "src/types.d.ts",
                                         "static/vendor.min.js",
                                         "test/t.py",
                                         "tests/test_a.py",
                                         "view.jsx",
                                         "view.tsx"};
  EXPECT_EQ(discover(tree_.root(), false), full);
  // Fast mode also drops the docs, build and static folders and names holding ".test.", ".d.ts" or
  // "mock_". Folders named "test" and "tests" are kept.
  const std::vector<std::string> fast = {".eslintrc.js",    "B.py",      "Node_Modules/m.js", "a/z.py",
                                         "a_b.py",          "b.py",      "lib.cjs",           "lib.mjs",
                                         "pkg/Vendor/v.py", "test/t.py", "tests/test_a.py",   "view.jsx",
                                         "view.tsx"};
  EXPECT_EQ(discover(tree_.root(), true), fast);
}

TEST_F(DiscoveryTest, RecordsPathsAsPassedAndLanguages) {
  tree_.write("pkg/mod.py");
  tree_.write("web/app.tsx");
  // With and without a trailing slash the results must be identical: path and os_path join the
  // root and rel_path with exactly one slash.
  for (const std::string& root : {tree_.root().string(), tree_.root().string() + "/"}) {
    Result<std::vector<DiscoveredFile>> files = discover_files(root, false);
    ASSERT_TRUE(files.ok());
    ASSERT_EQ(files->size(), 2u);
    const std::string prefix = tree_.root().string() + "/";
    EXPECT_EQ((*files)[0].path, prefix + "pkg/mod.py");
    EXPECT_EQ((*files)[0].rel_path, "pkg/mod.py");
    EXPECT_EQ((*files)[0].os_path, prefix + "pkg/mod.py");
    EXPECT_EQ((*files)[0].language, Language::Python);
    EXPECT_EQ((*files)[1].rel_path, "web/app.tsx");
    EXPECT_EQ((*files)[1].language, Language::Tsx);
  }
  // A relative repository path gives relative paths.
  const std::filesystem::path saved = std::filesystem::current_path();
  // The working directory is process-wide, so it is restored before any ASSERT can return early;
  // otherwise a failing check would leave later tests in the tree.
  std::filesystem::current_path(tree_.root());
  Result<std::vector<DiscoveredFile>> relative = discover_files("./pkg", false);
  std::filesystem::current_path(saved);
  ASSERT_TRUE(relative.ok());
  ASSERT_EQ(relative->size(), 1u);
  // `path` keeps the root as written, "./pkg", while rel_path is relative to that root.
  EXPECT_EQ((*relative)[0].path, "./pkg/mod.py");
  EXPECT_EQ((*relative)[0].rel_path, "mod.py");
}

TEST_F(DiscoveryTest, TheRootItselfIsNeverFiltered) {
  tree_.write("build/vendor/a.py");
  tree_.write("build/vendor/node_modules/b.py");
  tree_.write("build/.gitignore", "vendor\n");
  tree_.run("git init -q .", tree_.root() / "build");
  // The root build/vendor is kept even though "build" is a fast-only name, "vendor" a full-mode
  // name and build/.gitignore lists "vendor". Filters apply only below the root, so node_modules
  // inside it is still pruned.
  EXPECT_EQ(discover(tree_.root() / "build" / "vendor", true), std::vector<std::string>{"a.py"});
}

TEST_F(DiscoveryTest, SymbolicLinksAreNeitherReportedNorFollowed) {
  tree_.write("real/a.py");
  tree_.write("b.py");
  // Covers a file link, a directory link, a dangling link and a link back to the tree's top.
  // Following the last one would recurse without end.
  std::filesystem::create_symlink("b.py", tree_.root() / "link.py");
  std::filesystem::create_directory_symlink("real", tree_.root() / "linked_dir");
  std::filesystem::create_symlink("missing.py", tree_.root() / "dangling.py");
  std::filesystem::create_directory_symlink("..", tree_.root() / "real" / "loop");
  EXPECT_EQ(discover(tree_.root()), (std::vector<std::string>{"b.py", "real/a.py"}));
  // A root given through a link is walked.
  std::filesystem::create_directory_symlink(tree_.root() / "real", tree_.home() / "root_link");
  // The root link itself is resolved, so only the linked directory's own file is found, relative
  // to the link.
  EXPECT_EQ(discover(tree_.home() / "root_link"), std::vector<std::string>{"a.py"});
}

TEST_F(DiscoveryTest, GitIgnoreFilesNeedAWorkTreeWhileIgnoreFilesWorkEverywhere) {
  tree_.write(".gitignore", "by_gitignore.py\n");
  tree_.write(".ignore", "by_ignore.py\n");
  tree_.write("sub/.ignore", "!by_ignore.py\n");
  tree_.write("by_gitignore.py");
  tree_.write("by_ignore.py");
  tree_.write("sub/by_ignore.py");
  tree_.write("sub/by_gitignore.py");
  // With no work tree only .ignore applies: the top .ignore drops by_ignore.py, and sub/.ignore's
  // negation brings back sub/by_ignore.py. Both by_gitignore.py files stay.
  EXPECT_EQ(discover(tree_.root()),
            (std::vector<std::string>{"by_gitignore.py", "sub/by_gitignore.py", "sub/by_ignore.py"}));
  tree_.run("git init -q .", tree_.root());
  // After git init, .gitignore drops by_gitignore.py at both levels, because an unanchored name
  // matches at any depth.
  EXPECT_EQ(discover(tree_.root()), std::vector<std::string>{"sub/by_ignore.py"});
  // A .git file (as a linked work tree has) marks a work tree too.
  std::filesystem::remove_all(tree_.root() / ".git");
  tree_.write(".git", "gitdir: /nonexistent\n");
  // The .git file names a directory that does not exist, yet the result is unchanged. Its presence
  // alone is enough here.
  EXPECT_EQ(discover(tree_.root()), std::vector<std::string>{"sub/by_ignore.py"});
}

TEST_F(DiscoveryTest, AnIgnoreFileBeatsTheGitIgnoreFiles) {
  tree_.run("git init -q .", tree_.root());
  tree_.write(".gitignore", "*.ts\n");
  tree_.write(".ignore", "!keep.ts\n");
  tree_.write("sub/.gitignore", "keep.ts\n!drop.ts\n");
  tree_.write("sub/.ignore", "drop.ts\n");
  for (const char* rel : {"keep.ts", "other.ts", "sub/keep.ts", "sub/drop.ts", "sub/other.ts"})
    tree_.write(rel);
  // keep.ts is ignored by "*.ts" but brought back by the .ignore negation. sub/keep.ts is ignored
  // by sub/.gitignore, yet the top .ignore's "!keep.ts" still wins. sub/drop.ts is re-included by
  // sub/.gitignore but dropped by sub/.ignore. So .ignore outranks .gitignore even when it sits
  // higher up.
  EXPECT_EQ(discover(tree_.root()), (std::vector<std::string>{"keep.ts", "sub/keep.ts"}));
}

TEST_F(DiscoveryTest, ASubFolderInheritsTheIgnoreFilesAboveIt) {
  // outer/ is no work tree: its .gitignore is inert, its .ignore applies.
  tree_.write("outer/.gitignore", "*.js\n");
  tree_.write("outer/.ignore", "*.mjs\n");
  tree_.run("git init -q repo", tree_.root() / "outer");
  tree_.write("outer/repo/.gitignore", "*.gen.py\n/sub/anchored.py\nsub/deeper/\n");
  tree_.write("outer/repo/.git/info/exclude", "excluded.py\n");
  tree_.write("outer/repo/sub/.gitignore", "!kept.gen.py\n");
  for (const char* rel : {"a.js", "b.mjs", "x.gen.py", "kept.gen.py", "anchored.py", "excluded.py",
                          "plain.py", "deeper/d.py", "inner/anchored.py"}) {
    tree_.write(std::string("outer/repo/sub/") + rel);
  }
  // a.js stays because outer/.gitignore is inert, and b.mjs goes through outer/.ignore. The
  // repository drops x.gen.py (sub/.gitignore re-includes kept.gen.py), the anchored
  // sub/anchored.py but not inner/anchored.py, excluded.py through info/exclude, and the whole
  // deeper/ folder.
  EXPECT_EQ(discover(tree_.root() / "outer" / "repo" / "sub"),
            (std::vector<std::string>{"a.js", "inner/anchored.py", "kept.gen.py", "plain.py"}));
}

TEST_F(DiscoveryTest, ANestedWorkTreeStartsAfresh) {
  tree_.run("git init -q .", tree_.root());
  tree_.write(".gitignore", "*.ts\n");
  tree_.run("git init -q inner", tree_.root());
  tree_.write("inner/.git/info/exclude", "*.js\n");
  for (const char* rel : {"a.ts", "a.js", "inner/b.ts", "inner/b.js"}) tree_.write(rel);
  // The outer "*.ts" rule does not reach inside inner, so inner/b.ts stays, while inner's own
  // info/exclude drops inner/b.js. The outer a.ts is dropped.
  EXPECT_EQ(discover(tree_.root()), (std::vector<std::string>{"a.js", "inner/b.ts"}));
}

TEST_F(DiscoveryTest, HonoursTheGlobalExcludesFile) {
  tree_.run("git init -q .", tree_.root());
  for (const char* rel : {"a.py", "b.py", "c.py", "d.py"}) tree_.write(rel);
  // The XDG location serves while no configuration names a file.
  std::ofstream(tree_.xdg_config() / "git" / "ignore") << "a.py\n";
  EXPECT_EQ(discover(tree_.root()), (std::vector<std::string>{"b.py", "c.py", "d.py"}));
  // core.excludesFile, "~/" expanded; ~/.gitconfig is read after the XDG configuration.
  std::ofstream(tree_.xdg_config() / "git" / "config") << "[core]\n\texcludesFile = ~/never\n";
  std::ofstream(tree_.home() / ".gitconfig")
      << "[user]\n  name = x\n[core]\n  excludesfile = \"~/my ignore\" ; c\n";
  std::ofstream(tree_.home() / "my ignore") << "b.py\n";
  std::ofstream(tree_.root() / ".git" / "info" / "exclude") << "c.py\n!b.py\n";
  // info/exclude outranks the global file.
  EXPECT_EQ(discover(tree_.root()), (std::vector<std::string>{"a.py", "b.py", "d.py"}));
  // Once core.excludesFile names "~/my ignore", the XDG ignore file is no longer read, so a.py
  // returns. "~/my ignore" drops b.py, but info/exclude brings it back and drops c.py. git's own
  // listing must agree.
  EXPECT_EQ(tree_.run("git ls-files --others --exclude-standard", tree_.root()), "a.py\nb.py\nd.py\n");
}

TEST_F(DiscoveryTest, KeepsNamesThatAreNotUtf8WithTheirRawPath) {
  tree_.write("caf\xE9.py", "print('hi')\n");
  tree_.write("d\xE9j\xE0/x.js", "1\n");
  tree_.write("plain.py");
  Result<std::vector<DiscoveredFile>> files = discover_files(tree_.root().string(), false);
  ASSERT_TRUE(files.ok());
  ASSERT_EQ(files->size(), 3u);
  const std::string prefix = tree_.root().string() + "/";
  // The raw byte in each name is replaced in rel_path and path by a replacement sequence, while
  // os_path keeps the original bytes. Results stay ordered by relative path.
  EXPECT_EQ((*files)[0].rel_path, "caf\xEF\xBF\xBD.py");
  EXPECT_EQ((*files)[0].path, prefix + "caf\xEF\xBF\xBD.py");
  EXPECT_EQ((*files)[0].os_path, prefix + "caf\xE9.py");
  EXPECT_EQ((*files)[1].rel_path, "d\xEF\xBF\xBDj\xEF\xBF\xBD/x.js");
  EXPECT_EQ((*files)[1].os_path, prefix + "d\xE9j\xE0/x.js");
  EXPECT_EQ((*files)[2].rel_path, "plain.py");
  // The raw path opens the file; the lossy one does not name it.
  char content[32] = {};
  const int fd = ::open((*files)[0].os_path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // 12 is the length of "print('hi')\n". Reading one byte less than the buffer leaves a
  // terminating zero for EXPECT_STREQ.
  EXPECT_EQ(::read(fd, content, sizeof content - 1), 12);
  ::close(fd);
  EXPECT_STREQ(content, "print('hi')\n");
  EXPECT_FALSE(std::filesystem::exists((*files)[0].path));
}

TEST_F(DiscoveryTest, EmptyRepositoryAndMissingRoot) {
  tree_.write("README.md");
  Result<std::vector<DiscoveredFile>> empty = discover_files(tree_.root().string(), false);
  ASSERT_TRUE(empty.ok());
  // README.md has no language, so a tree with no source files gives an empty list rather than an
  // error.
  EXPECT_TRUE(empty->empty());

  const std::string missing = (tree_.root() / "no" / "such").string();
  Result<std::vector<DiscoveredFile>> failed = discover_files(missing, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), CoreErrorKind::Walk);
  // The message holds the path, the system's text for the error and its number.
  EXPECT_EQ(failed.error().display(),
            "cannot read directory " + missing + ": No such file or directory (os error 2)");

  // A NUL inside the path must not walk the directory named by the part before it.
  const std::string with_nul = tree_.root().string() + std::string(1, '\0') + "x";
  // The operating system would read this string only up to the NUL, naming the tree's root, so
  // discovery must reject it as a Walk error instead.
  Result<std::vector<DiscoveredFile>> cut = discover_files(with_nul, false);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().kind(), CoreErrorKind::Walk);
}

TEST_F(DiscoveryTest, WalksTreesDeeperThanOnePathCanName) {
  // 40 levels of 200-byte names: paths far beyond PATH_MAX, so directories open step by step.
  const std::string component(200, 'd');
  // Each level is made and entered relative to an open directory descriptor, because a full path
  // this long is beyond what mkdir and open accept by path.
  int fd = ::open(tree_.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < 40; ++level) {
    ASSERT_EQ(::mkdirat(fd, component.c_str(), 0755), 0);
    const int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  const int file = ::openat(fd, "deep.py", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
  // The single result's rel_path names all 40 levels, so discovery must handle paths past that
  // limit.
  const std::vector<std::string> found = discover(tree_.root());
  std::string expected;
  for (int level = 0; level < 40; ++level) expected += component + "/";
  expected += "deep.py";
  EXPECT_EQ(found, std::vector<std::string>{expected});
  tree_.run("rm -rf " + component, tree_.root());  // std::filesystem cannot remove it
}

}  // namespace
}  // namespace veltra
