// Differential test of discovery against git: random trees with random ignore files, where the
// discovered files must be exactly the untracked, not ignored files git lists, after the name
// filters. Seeds are fixed, so a failure reproduces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "discovery_test_tree.h"
#include "extract/discovery.h"

namespace veltra {
namespace {

using testing::ScopedGitEnvironment;
using testing::ScratchTree;

// The one state advances on every draw, so the order of calls across the builders below is part of
// each seed's tree: moving or adding a single draw changes every later tree for that seed.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {  // splitmix64: the same sequence on every platform
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Reduces a draw modulo n, so n must not be zero; below(6) gives 0 to 5. pick relies on this
  // too, so it needs a non-empty vector.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  // True when below(100) falls in 0..p-1; percent(15) holds for 15 of the 100 outcomes.
  bool percent(int p) { return below(100) < static_cast<size_t>(p); }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  uint64_t state_;
};

// clang-format off
const std::vector<std::string> kDirNames = {
    "a", "b", "c", "ab", "sub", "x.y", "dir", "A", "deep", "d ", "lib", "keep", "docs", "build", "out",
    "node_modules", "te[st]", "\xE9t\xE9"};
const std::vector<std::string> kStems = {
    "a", "b", "c", "ab", "foo", "main", "x-1", "f[1]", "q?", "s*r", "#h", "!b", "t", "Foo", "sp ace",
    "test_a", "x1", "mock_a", "b\\c", "caf\xE9", "trail "};
const std::vector<std::string> kExtensions = {
    ".py", ".py", ".js", ".ts", ".tsx", ".jsx", ".mjs", ".txt", ".pyc", ".d.ts", ".test.ts", ".min.js"};
// Pieces of patterns: names from the pools above, escaped where they hold special characters,
// and globs of every kind.
const std::vector<std::string> kPatternPieces = {
    "a", "b", "c", "ab", "sub", "x.y", "dir", "A", "deep", "d\\ ", "lib", "keep", "te\\[st\\]", "te[st]",
    "foo.py", "main.js", "a.py", "b.ts", "ab.mjs", "f\\[1\\].py", "\\#h.py", "\\!b.py", "s\\*r.js", "q\\?.ts",
    "b\\\\c.py", "sp ace.py", "Foo.py", "*", "?", "*.py", "*.js", "*.ts", "a*", "*b*", "[ab]", "[!a]*",
    "[^ab]*.py", "[a-c]*", "?.py", "*[0-9]*", "[[:alpha:]]*", "[[:digit:]]", "**", "*.[jt]s", "x*.py",
    "[]a]*", "*\\.py", "t*", "\xE9t\xE9", "caf?.py", "[[:upper:]]*", "trail\\ .py", "[a-]*", "[\\]]*",
    "test_*", "*~", "a**", "de**", "**b", "x**.py", "te**"};
// clang-format on

std::string random_pattern(Random& random) {
  std::string pattern;
  const size_t segments = 1 + random.below(3);
  if (random.percent(15)) pattern += "**/";
  for (size_t i = 0; i < segments; ++i) {
    if (i > 0) pattern += random.percent(20) ? "/**/" : "/";
    pattern += random.pick(kPatternPieces);
  }
  if (random.percent(10)) pattern += random.percent(50) ? "/**" : "/*";
  if (random.percent(20)) pattern = std::string("/").append(pattern);
  // A trailing "/" makes the pattern match directories only.
  if (random.percent(20)) pattern += "/";
  if (random.percent(30)) pattern = std::string("!").append(pattern);
  if (random.percent(5)) pattern += "   ";
  return pattern;
}

std::string random_ignore_file(Random& random) {
  std::string text;
  if (random.percent(3)) text += "\xEF\xBB\xBF";
  // One line ending per file: either every line ends in CRLF or every line ends in LF.
  const bool crlf = random.percent(10);
  const size_t lines = 1 + random.below(6);
  for (size_t i = 0; i < lines; ++i) {
    // About one line in twenty is a comment or an empty line instead of a pattern.
    if (random.percent(5)) {
      text += random.percent(50) ? "# comment *" : "";
    } else {
      text += random_pattern(random);
    }
    // Every line but the last gets a newline. The last gets one 80% of the time, so files without
    // a final newline are covered.
    if (i + 1 < lines || random.percent(80)) text += crlf ? "\r\n" : "\n";
  }
  return text;
}

// Only `dir` is used to match results. The texts are kept so that a failure report can show every
// ignore file of the case.
struct Case {
  std::string dir;                                  // "c17/"
  std::map<std::string, std::string> ignore_files;  // relative path -> text, for failure reports
};

// Builds one random tree below `tree_dir` ("c17/") and returns its ignore files.
Case build_case(const ScratchTree& tree, const std::string& case_dir, Random& random) {
  // Depth-first walk over a stack of (directory, depth) pairs, starting with the case folder at
  // depth 0.
  Case built{case_dir, {}};
  std::vector<std::pair<std::string, int>> dirs = {{case_dir, 0}};
  while (!dirs.empty()) {
    const auto [dir, depth] = dirs.back();
    dirs.pop_back();
    // Names in use in this one directory, shared by files and subdirectories, so a repeated draw
    // is skipped rather than written twice.
    std::set<std::string> used;
    tree.mkdir(dir);
    // Draws 0 to 5 files. A name that is already taken is dropped, so a directory may hold fewer
    // files than drawn.
    const size_t files = random.below(6);
    for (size_t i = 0; i < files; ++i) {
      const std::string name = random.pick(kStems) + random.pick(kExtensions);
      if (used.insert(name).second) tree.write(dir + name);
    }
    // No subdirectories below depth 3. The case folder draws up to 3 subdirectories, deeper
    // folders up to 2.
    if (depth < 3) {
      const size_t subdirs = random.below(depth == 0 ? 4 : 3);
      for (size_t i = 0; i < subdirs; ++i) {
        const std::string name = random.pick(kDirNames);
        if (used.insert(name).second) dirs.push_back({dir + name + "/", depth + 1});
      }
    }
    // The case folder gets an ignore file 90% of the time and deeper folders 35% of the time.
    if (random.percent(depth == 0 ? 90 : 35)) {
      const std::string text = random_ignore_file(random);
      tree.write(dir + ".gitignore", text);
      built.ignore_files[dir + ".gitignore"] = text;
    }
  }
  return built;
}

// git's untracked, not ignored files of the work tree at `dir`.
std::vector<std::string> git_untracked(const ScratchTree& tree, const std::filesystem::path& dir) {
  // `-z` ends each path with a NUL and prints it unquoted, so names with blanks, backslashes or
  // bytes that are not UTF-8 come back as their raw bytes.
  const std::string output = tree.run("git ls-files --others --exclude-standard -z", dir);
  std::vector<std::string> paths;
  std::istringstream stream(output);
  // Splits on NUL. getline stops after the final terminator, so no empty trailing entry is added.
  for (std::string path; std::getline(stream, path, '\0');) paths.push_back(path);
  return paths;
}

// The paths of `paths` that the name filters keep: every directory kept, the file a source file.
std::vector<std::string> name_filtered(const std::vector<std::string>& paths, bool fast) {
  // Applies discovery's own name filters to git's list, so any remaining difference comes from
  // ignore handling. Every directory component must pass keep_directory, and the last component
  // must have a language and must not be skipped.
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    bool keep = true;
    size_t start = 0;
    // After the loop `start` points past the last slash. For "c3/sub/a.py" it checks "c3" and
    // "sub", then leaves "a.py" as the name.
    for (size_t slash; keep && (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
      keep = keep_directory(path.substr(start, slash - start), fast);
    }
    const std::string name = path.substr(start);
    if (keep && detect_language(name) && !should_skip_file(name, fast)) kept.push_back(path);
  }
  return kept;
}

// Raw relative paths (the bytes git prints) of a discovery below `root`.
std::vector<std::string> discovered(const std::filesystem::path& root, bool fast) {
  Result<std::vector<DiscoveredFile>> files = discover_files(root.string(), fast);
  if (!files) {
    ADD_FAILURE() << files.error().display();
    return {};
  }
  const std::string root_text = root.string();
  // Strips the root and one separator, or no extra separator if the root already ends in '/'. Both
  // "/r" and "/r/" turn "/r/c0/a.py" into "c0/a.py".
  const size_t prefix = root_text.size() + (root_text.ends_with('/') ? 0 : 1);
  std::vector<std::string> paths;
  // os_path is used rather than rel_path because it keeps the raw bytes git prints, while rel_path
  // spells names that are not UTF-8 differently.
  for (const DiscoveredFile& file : *files) paths.push_back(file.os_path.substr(prefix));
  return paths;
}

// Keys each path by its first component plus the slash, which is the case folder, and sorts each
// group by bytes so that lists compare with == and describe_difference can use binary_search. A
// path with no slash goes under the empty key, since npos + 1 wraps to 0.
std::map<std::string, std::vector<std::string>> by_case(const std::vector<std::string>& paths) {
  std::map<std::string, std::vector<std::string>> grouped;
  for (const std::string& path : paths) grouped[path.substr(0, path.find('/') + 1)].push_back(path);
  for (auto& [dir, list] : grouped) std::sort(list.begin(), list.end());
  return grouped;
}

// Both lists must be sorted, as by_case leaves them. The report prints the case's ignore texts,
// then each path that appears on only one side.
std::string describe_difference(const Case& failed, const std::vector<std::string>& expected,
                                const std::vector<std::string>& actual) {
  std::ostringstream out;
  out << "case " << failed.dir << "\n";
  for (const auto& [path, text] : failed.ignore_files) out << "--- " << path << "\n" << text << "\n";
  for (const std::string& path : expected) {
    if (!std::binary_search(actual.begin(), actual.end(), path)) out << "missing: " << path << "\n";
  }
  for (const std::string& path : actual) {
    if (!std::binary_search(expected.begin(), expected.end(), path)) out << "extra:   " << path << "\n";
  }
  return out.str();
}

class DiscoveryGitTest : public ::testing::TestWithParam<uint64_t> {};

// One repository holds many random cases side by side (c0/ c1/ ...), each with its own ignore
// files, under shared top-level sources: the top .gitignore, info/exclude and the global file.
TEST_P(DiscoveryGitTest, DiscoversExactlyWhatGitListsAsUntracked) {
  // Many cases share one repository, so one git listing and one discovery per mode cover all of
  // them.
  constexpr size_t kCases = 500;
  ScratchTree tree;
  ScopedGitEnvironment environment(tree);
  tree.run("git init -q .", tree.root());
  tree.write(".gitignore", "*.jsx\n!keep/**\nlib/\n/c1/a.py\n**/deep/**/x*.py\n");
  tree.write(".git/info/exclude", "!ab.mjs\n*.d.ts\n!Foo.tsx\n");
  // Global excludes file at the XDG location, used while no configuration names another file.
  std::ofstream(tree.xdg_config() / "git" / "ignore") << "*.mjs\n*.tsx\n**/sub/*.ts\n!x1.d.ts\n";

  Random random(GetParam());
  std::vector<Case> cases;
  for (size_t i = 0; i < kCases; ++i)
    cases.push_back(build_case(tree, std::string("c").append(std::to_string(i)).append("/"), random));

  const std::vector<std::string> untracked = git_untracked(tree, tree.root());
  // Guards against a vacuous pass: if git listed nothing, every comparison below would be empty
  // against empty.
  ASSERT_GT(untracked.size(), kCases);
  size_t reported = 0;
  // Both modes reuse the one git listing; only the name filters change between them.
  for (const bool fast : {false, true}) {
    auto expected = by_case(name_filtered(untracked, fast));
    auto actual = by_case(discovered(tree.root(), fast));
    for (const Case& one : cases) {
      // operator[] inserts an empty list for a case with no kept files, so empty on both sides
      // counts as equal. `reported` counts every mismatch, but only the first five are printed,
      // keeping output bounded; the final check fails on any mismatch.
      if (expected[one.dir] != actual[one.dir] && reported++ < 5) {
        ADD_FAILURE() << "fast=" << fast << "\n"
                      << describe_difference(one, expected[one.dir], actual[one.dir]);
      }
    }
  }
  // Each case's folder as the root: the ignore files above it still apply.
  const auto expected = by_case(name_filtered(untracked, false));
  // Discovery rooted at a case folder returns paths relative to it, so the case prefix is added
  // back before comparing with git's repository-relative list.
  for (const Case& one : cases) {
    std::vector<std::string> actual;
    for (const std::string& path : discovered(tree.root() / one.dir, false)) actual.push_back(one.dir + path);
    // `expected` is const here, so find is used instead of operator[]. A case with no kept files
    // wants an empty list.
    const auto found = expected.find(one.dir);
    const std::vector<std::string> wanted =
        found == expected.end() ? std::vector<std::string>{} : found->second;
    if (wanted != actual && reported++ < 5) {
      ADD_FAILURE() << "rooted at the case\n" << describe_difference(one, wanted, actual);
    }
  }
  EXPECT_EQ(reported, 0u);
}

// Eight fixed seeds, each run as its own test with its own repository.
INSTANTIATE_TEST_SUITE_P(Seeds, DiscoveryGitTest, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8));

}  // namespace
}  // namespace veltra
