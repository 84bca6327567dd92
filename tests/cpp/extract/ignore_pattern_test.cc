// Ignore patterns against git itself: each ignore-file text of the table sits in a folder of its
// own next to the same set of files and directories, and `git check-ignore --no-index` says which
// of them it ignores. The compiled file must say the same for every one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "discovery_test_tree.h"
#include "extract/ignore_file.h"
#include "extract/ignore_glob.h"

namespace veltra {
namespace {

using testing::ScratchTree;

// clang-format off
const char* const kFiles[] = {
    "foo", "foo.py", "bar.py", "a.c", "b.c", "abc", "xf", ".hidden", "#f", "!f", "sp ace", "t ", "t", "a*b",
    "q?", "[x]", "b\\c", "f1.py", "F.PY", "-", "]", "a/foo", "a/b/foo", "a/b/c.py", "a/x/b", "a/x/y/b",
    "a/ab/x.py", "doc/frotz", "a/doc/frotz", "foo2/bar", "deep/a/b/c/d.py", "x/y/foo.txt", "c/ab/x.py",
    "c/abd", "de/a", "dex/a", "abc_dir/foo"};
const char* const kDirectories[] = {"empty_dir", "build", "a/b/c", "x/y/z", "d ", "foo.d"};

// Ignore-file texts: one pattern each, and a few small files where the order of lines matters.
const char* const kIgnoreTexts[] = {
    // plain names, anchoring, directories only
    "foo", "/foo", "foo/", "doc/frotz", "doc/frotz/", "/doc/frotz", "frotz", "a/b", "a/b/", "/a/b", "b/",
    "x/y/", "doc/", "empty_dir/", "build", "foo2", "foo2/", "d /", "d\\ /", "foo.d/", "/", "//", "./foo",
    // stars, question marks, classes
    "*", "*.py", "*.PY", "?", "??", "a?c", "[ab].c", "[!a].c", "[^a].c", "[a-c].c", "[c-a].c", "[]].c", "]",
    "[]]", "[!]]", "[a-]", "[-a]", "-", "[[:alpha:]].c", "[[:digit:]]*", "[[:space:]]*", "[[:punct:]]f",
    "[[:upper:]]*", "[[:lower:]]*", "[[:alnum:]]", "[[:xdigit:]]*", "[[:bogus:]]x", "[[:alpha:]", "[[:alpha]",
    "[a", "a]", "[", "[!]", "[\\]]", "[a\\-c].c", "[\\!]f", "f[0-9].py", "f[0-9]", "*.c", "a.c/", ".hidden",
    ".*", "F.*", "*_dir", "*[", "*\\", "\\", "a\\", "[x]", "\\[x\\]", "[[]x]", "a\\*b", "a*b", "q\\?", "q?",
    "b\\\\c", "b\\c",
    // comments, escapes, trailing spaces
    "#f", "\\#f", "!f", "\\!f", "sp ace", "t ", "t\\ ", "t\\  ", "t \\ ", "t\\", " t", "\\t", "t\t",
    // slashes and double stars
    "*/foo", "*/*/foo", "a/*/foo", "a/*", "a/*/", "/*", "/*/", "*/", "**", "**/", "**/foo", "**/b/**",
    "a/**/b", "a/**", "a/**/", "abc/**", "c/a**", "c/a**/x.py", "a**", "**b", "foo**", "de**/a", "de*/a",
    "deep/**/*.py", "deep/**/d.py", "/deep/a/**/c", "x/**/*", "**/*.txt", "*.txt/", "**/c/", "a/**/**/c.py",
    "**/**/foo", "a/b**/c.py", "a/**b/c.py", "**a/foo", "***/foo", "a/***", "a\\/b", "a/\\*/foo", "a/[bx]/foo",
    "a/[!b]/*", "a/?/foo", "*/b/*", "deep/*/b", "deep/*/*/*/d.py",
    // where line order and negation matter
    "*.py\n!foo.py", "!foo.py\n*.py", "a/\n!a/b", "a/*\n!a/b/", "/*\n!/a", "**/b\n!a/b/", "c/a**\n!c/ab/",
    "*\n!*/\n!*.py", "*\n!*.py", "x/\n!x/y/foo.txt", "deep/**\n!deep/a/", "\xEF\xBB\xBF" "foo", "foo\r\nbar.py\r\n",
    "foo\r", "# c\n\n   \nfoo\n", "a\0b\nfoo.py"};
// clang-format on

struct Verdict {
  std::string path;
  bool ignored;
};

// Reads check-ignore's -z -v -n records (source, line, pattern, path) into verdicts.
std::vector<Verdict> parse_check_ignore(const std::string& output) {
  std::vector<std::string> fields;
  std::istringstream stream(output);
  for (std::string field; std::getline(stream, field, '\0');) fields.push_back(field);
  std::vector<Verdict> verdicts;
  for (size_t i = 0; i + 3 < fields.size(); i += 4) {
    const std::string& pattern = fields[i + 2];
    verdicts.push_back({fields[i + 3], !pattern.empty() && pattern[0] != '!'});
  }
  return verdicts;
}

// The walk's view of one ignore file: a path is ignored when a directory on the way to it is
// ignored (nothing below an ignored directory is listed), or when the path itself is.
bool ignored_by_walk(const IgnoreFile& file, const std::string& path, bool is_dir) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    if (file.match(dir, dir.substr(dir.rfind('/') + 1), true) == IgnoreMatch::Ignore) return true;
  }
  return file.match(path, path.substr(path.rfind('/') + 1), is_dir) == IgnoreMatch::Ignore;
}

TEST(IgnorePatternTest, EachPatternIgnoresWhatGitIgnores) {
  ScratchTree tree;
  tree.run("git init -q .", tree.root());
  std::string queries;
  std::vector<IgnoreFile> files;
  std::vector<std::pair<std::string, bool>> paths;  // relative to a pattern's folder, is_dir
  for (const char* file : kFiles) paths.push_back({file, false});
  for (const char* dir : kDirectories) paths.push_back({dir, true});
  for (const char* file : kFiles) {
    const std::string path = file;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      paths.push_back({path.substr(0, slash), true});
    }
  }
  const size_t text_count = std::size(kIgnoreTexts);
  for (size_t i = 0; i < text_count; ++i) {
    // The last text holds a NUL byte: its length comes from the table entry's own bytes.
    std::string text = kIgnoreTexts[i];
    if (i + 1 == text_count) text = std::string("a\0b\nfoo.py", 10);
    const std::string folder = std::string("p").append(std::to_string(i)).append("/");
    tree.write(folder + ".gitignore", text);
    files.push_back(IgnoreFile::parse(text));
    for (const auto& [path, is_dir] : paths) {
      if (is_dir) {
        tree.mkdir(folder + path);
      } else {
        tree.write(folder + path);
      }
      queries += folder + path;
      queries.push_back('\0');
    }
  }
  std::ofstream(tree.root().parent_path() / "queries", std::ios::binary) << queries;
  const std::vector<Verdict> verdicts = parse_check_ignore(
      tree.run("git check-ignore --no-index --stdin -z -v -n < ../queries || test $? = 1", tree.root()));
  ASSERT_EQ(verdicts.size(), text_count * paths.size());

  size_t differences = 0;
  for (size_t i = 0; i < text_count; ++i) {
    for (size_t j = 0; j < paths.size(); ++j) {
      const Verdict& git = verdicts[i * paths.size() + j];
      const bool ours = ignored_by_walk(files[i], paths[j].first, paths[j].second);
      if (ours != git.ignored && differences++ < 20) {
        ADD_FAILURE() << "ignore file: \"" << kIgnoreTexts[i] << "\"  path: \"" << git.path
                      << "\"  git ignores: " << git.ignored;
      }
    }
  }
  EXPECT_EQ(differences, 0u);
}

TEST(IgnoreGlobTest, HostilePatternsEndWithoutExhaustingTheStack) {
  std::string many_stars;
  for (int i = 0; i < 100000; ++i) many_stars += "*a";
  const std::string text(20000, 'a');
  EXPECT_FALSE(glob_match(many_stars + "b", text, true));
  EXPECT_TRUE(glob_match("*a*a*a", text, true));
  EXPECT_FALSE(glob_match(std::string(50000, '['), text, false));
}

}  // namespace
}  // namespace veltra
