// The name lists and the extension table, entry by entry.
#include <gtest/gtest.h>

#include <string>

#include "extract/discovered_file.h"
#include "extract/discovery.h"

namespace veltra {
namespace {

// Names pruned in both modes. The size checks in the tests pin the length of each list, so an
// entry dropped or duplicated while editing is caught.
const char* const kSkipDirs[] = {".git",           ".hg",
                                 ".svn",           ".worktrees",
                                 ".idea",          ".vs",
                                 ".vscode",        ".eclipse",
                                 ".claude",        ".cache",
                                 ".eggs",          ".env",
                                 ".mypy_cache",    ".nox",
                                 ".pytest_cache",  ".ruff_cache",
                                 ".tox",           ".venv",
                                 "__pycache__",    "env",
                                 "htmlcov",        "site-packages",
                                 "venv",           ".npm",
                                 ".nyc_output",    ".pnpm-store",
                                 ".yarn",          "bower_components",
                                 "coverage",       "node_modules",
                                 ".next",          ".nuxt",
                                 ".svelte-kit",    ".angular",
                                 ".turbo",         ".parcel-cache",
                                 ".docusaurus",    ".expo",
                                 "dist",           "obj",
                                 "Pods",           "target",
                                 "temp",           "tmp",
                                 ".terraform",     ".serverless",
                                 "bazel-bin",      "bazel-out",
                                 "bazel-testlogs", ".cargo",
                                 ".stack-work",    ".dart_tool",
                                 "zig-cache",      "zig-out",
                                 ".metals",        ".bloop",
                                 ".bsp",           ".ccls-cache",
                                 ".clangd",        "elm-stuff",
                                 "_opam",          ".cpcache",
                                 ".shadow-cljs",   ".vercel",
                                 ".netlify",       ".qdrant_code_embeddings",
                                 ".tmp",           "vendor"};
// Names pruned only in fast mode.
const char* const kFastSkipDirs[] = {
    "generated", "gen",           "auto-generated", "fixtures",     "testdata",    "test_data",
    "__tests__", "__mocks__",     "__snapshots__",  "__fixtures__", "__test__",    "docs",
    "doc",       "documentation", "examples",       "example",      "samples",     "sample",
    "assets",    "static",        "public",         "media",        "third_party", "thirdparty",
    "3rdparty",  "external",      "migrations",     "seeds",        "e2e",         "integration",
    "locale",    "locales",       "i18n",           "l10n",         "scripts",     "tools",
    "hack",      "bin",           "build",          "out"};
// Suffixes of the final component that are skipped in both modes.
const char* const kSkipSuffixes[] = {
    ".tmp",  "~",    ".pyc",    ".pyo",     ".o",    ".a",     ".so",  ".dll",  ".class", ".png", ".jpg",
    ".jpeg", ".gif", ".ico",    ".bmp",     ".tiff", ".webp",  ".svg", ".wasm", ".node",  ".exe", ".bin",
    ".dat",  ".db",  ".sqlite", ".sqlite3", ".woff", ".woff2", ".ttf", ".eot",  ".otf"};
// Suffixes skipped only in fast mode. Some, such as ".min.js", span two dots.
const char* const kFastSkipSuffixes[] = {
    ".zip",     ".tar",  ".gz",       ".bz2",  ".xz",  ".rar",   ".7z",  ".jar",  ".war",     ".ear",
    ".mp3",     ".mp4",  ".avi",      ".mov",  ".wav", ".flac",  ".ogg", ".mkv",  ".webm",    ".pdf",
    ".doc",     ".docx", ".xls",      ".xlsx", ".ppt", ".pptx",  ".odt", ".ods",  ".map",     ".min.js",
    ".min.css", ".pem",  ".crt",      ".key",  ".cer", ".p12",   ".pb",  ".avro", ".parquet", ".beam",
    ".elc",     ".rlib", ".coverage", ".prof", ".out", ".patch", ".diff"};
// Whole final-component names skipped only in fast mode. They must match exactly, so "xLICENSEx"
// is kept.
const char* const kFastSkipNames[] = {
    "LICENSE",     "LICENSE.txt", "LICENSE.md",     "LICENSE-MIT",  "LICENSE-APACHE",  "LICENCE",
    "LICENCE.txt", "LICENCE.md",  "CHANGELOG",      "CHANGELOG.md", "CHANGES.md",      "HISTORY",
    "HISTORY.md",  "AUTHORS",     "AUTHORS.md",     "CONTRIBUTORS", "CONTRIBUTORS.md", "CODEOWNERS",
    "go.sum",      "yarn.lock",   "pnpm-lock.yaml", "Pipfile.lock", "poetry.lock",     "Gemfile.lock",
    "Cargo.lock",  "mix.lock",    "flake.lock",     "pubspec.lock", "composer.lock",   "package-lock.json",
    "configure",   "Makefile.in", "config.guess",   "config.sub"};
// Pieces that skip a file in fast mode wherever they occur inside its final component, for example
// "a.spec.z".
const char* const kFastSkipNameParts[] = {
    ".d.ts",      ".bundle.", ".chunk.", ".generated.",    ".pb.go",    "_pb2.py", ".pb2.py", "_grpc.pb.go",
    "_string.go", "mock_",    "_mock.",  "_test_helpers.", ".stories.", ".spec.",  ".test."};

// A different-case spelling of `name`: equal names only differ from it in case.
std::string flip_case(std::string name) {
  // Swaps only ASCII letters; every other byte stays put. "node_modules" becomes "NODE_MODULES",
  // and every name in these lists holds at least one letter, so the result always differs from its
  // input.
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

TEST(DiscoveryNamesTest, DirectoryListsPruneByWholeCaseSensitiveName) {
  EXPECT_EQ(std::size(kSkipDirs), 68u);
  EXPECT_EQ(std::size(kFastSkipDirs), 40u);
  for (const std::string name : kSkipDirs) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(keep_directory(name, false));
    EXPECT_FALSE(keep_directory(name, true));
    // A case-flipped spelling is kept, which shows the match is case-sensitive. Appending or
    // prepending "x" is also kept, which shows the whole name must match rather than a prefix or
    // substring.
    EXPECT_TRUE(keep_directory(flip_case(name), true));
    EXPECT_TRUE(keep_directory(name + "x", true));
    EXPECT_TRUE(keep_directory("x" + name, true));
  }
  for (const std::string name : kFastSkipDirs) {
    SCOPED_TRACE(name);
    // Fast-only names survive in full mode. Appending "s_" checks that a longer name such as
    // "docss_" is not pruned.
    EXPECT_TRUE(keep_directory(name, false));
    EXPECT_FALSE(keep_directory(name, true));
    EXPECT_TRUE(keep_directory(flip_case(name), true));
    EXPECT_TRUE(keep_directory(name + "s_", true));
  }
  // Near misses of listed names, such as singular and plural neighbours and other letter cases,
  // are kept.
  for (const char* name : {"test", "tests", "src", "Node_Modules", "Build", "vendors"}) {
    EXPECT_TRUE(keep_directory(name, true)) << name;
  }
  // A byte that is not UTF-8 where "_" belongs keeps the directory in full mode.
  EXPECT_TRUE(keep_directory("node\xE9modules", false));
}

TEST(DiscoveryNamesTest, FileListsMatchTheFinalComponentInTheirMode) {
  EXPECT_EQ(std::size(kSkipSuffixes), 31u);
  EXPECT_EQ(std::size(kFastSkipSuffixes), 47u);
  EXPECT_EQ(std::size(kFastSkipNames), 34u);
  EXPECT_EQ(std::size(kFastSkipNameParts), 15u);
  for (const std::string suffix : kSkipSuffixes) {
    SCOPED_TRACE(suffix);
    // Full-mode suffixes skip in fast mode too. A directory in front changes nothing, since only
    // the last component is looked at.
    EXPECT_TRUE(should_skip_file("name" + suffix, false));
    EXPECT_TRUE(should_skip_file("dir/name" + suffix, true));
  }
  for (const std::string suffix : kFastSkipSuffixes) {
    SCOPED_TRACE(suffix);
    EXPECT_FALSE(should_skip_file("name" + suffix, false));
    EXPECT_TRUE(should_skip_file("name" + suffix, true));
  }
  for (const std::string name : kFastSkipNames) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(should_skip_file(name, false));
    EXPECT_TRUE(should_skip_file("dir/" + name, true));
    // Surrounding a listed name with "x" keeps the file, because these names must equal the entire
    // final component.
    EXPECT_FALSE(should_skip_file("x" + name + "x", true));
  }
  for (const std::string part : kFastSkipNameParts) {
    SCOPED_TRACE(part);
    EXPECT_FALSE(should_skip_file("a" + part + "z", false));
    EXPECT_TRUE(should_skip_file("a" + part + "z", true));
  }
  // Only the final component counts, and a name that is not UTF-8 is never dropped.
  EXPECT_FALSE(should_skip_file("mock_dir/app.py", true));
  // A listed suffix on a directory component does not skip the file beneath it.
  EXPECT_FALSE(should_skip_file("x.pyc/app.py", false));
  EXPECT_FALSE(should_skip_file("mock_\xE9.py", true));
  // A name that is not UTF-8 is kept even when it ends in a suffix that is skipped in both modes.
  EXPECT_FALSE(should_skip_file("caf\xE9.pyc", false));
  // Suffixes and names compare case-sensitively, so "app.PYC" and "license" are kept.
  EXPECT_FALSE(should_skip_file("app.PYC", false));
  EXPECT_FALSE(should_skip_file("license", true));
}

// The language comes from the final component's last extension, with case counting. A lone leading
// dot is no extension (".py" has none), a trailing slash is ignored ("a.py/"), "x.d.ts" is
// TypeScript, and "a.py.txt" has none. A stem that is not UTF-8 still gets a language, but an
// extension that is not UTF-8 does not.
TEST(DiscoveryNamesTest, LanguageComesFromTheLastExtensionCaseSensitively) {
  const struct {
    const char* path;
    std::optional<Language> language;
  } cases[] = {
      {"a.py", Language::Python},
      {"a.js", Language::JavaScript},
      {"a.jsx", Language::JavaScript},
      {"a.mjs", Language::JavaScript},
      {"a.cjs", Language::JavaScript},
      {"a.ts", Language::TypeScript},
      {"a.tsx", Language::Tsx},
      {"x.d.ts", Language::TypeScript},
      {"a.b.ts", Language::TypeScript},
      {"dir.js/a.py", Language::Python},
      {".eslintrc.js", Language::JavaScript},
      {"\xE9.py", Language::Python},
      {".py", std::nullopt},
      {"setup.PY", std::nullopt},
      {"a.Ts", std::nullopt},
      {"README.md", std::nullopt},
      {"Makefile", std::nullopt},
      {"a.py/", Language::Python},
      {"a.", std::nullopt},
      {"a.py.txt", std::nullopt},
      {"a.p\xE9", std::nullopt},
      {"", std::nullopt},
      {"..", std::nullopt},
      {"a.pyc", std::nullopt},
  };
  // std::optional compares with ==, so a case expecting nullopt fails if any language is reported.
  for (const auto& c : cases) {
    EXPECT_EQ(detect_language(c.path), c.language) << c.path;
  }
}

}  // namespace
}  // namespace veltra
