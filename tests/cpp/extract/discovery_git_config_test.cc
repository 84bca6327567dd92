// Reading core.excludesFile from git configuration text, checked against `git config` itself.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "discovery_test_tree.h"
#include "extract/git_config.h"

namespace veltra {
namespace {

using testing::ScratchTree;

// Each text is written to a scratch config file and read twice: once by `git config --get`, whose
// output is the expected answer, and once by excludes_file_setting. The texts cover section and
// key case, repeated sections, quoting, escapes, continuation lines, trailing blanks, subsections,
// other sections, comment lines and an empty value.
TEST(DiscoveryGitConfigTest, ExcludesFileSettingReadsLikeGit) {
  const char* const texts[] = {
      "[core]\n\texcludesFile = ~/.gitignore_global\n",
      "[core]\nexcludesfile=/a/b\n[core]\nEXCLUDESFILE = /c/d\n",
      "[Core] excludesFile = same-line\n",
      "[core]\n  excludesfile = \"quoted # not a comment\" ; comment\n",
      "[core]\n  excludesfile = a\\\"b\\\\c\\tt\n",
      "[core]\n  excludesfile = spaced   value   \n",
      "[core]\n  excludesfile = con\\\ntinued\n",
      "[core \"sub\"]\n  excludesfile = nope\n[user]\n  excludesfile = nope\n",
      "# [core]\n; excludesfile = nope\n[core]\n  autocrlf = true\n",
      "[core]\n  excludesfile = first\n[user]\n  name = x\n[core]\n  bare\n",
      "[core]\n  excludesfile = # only a comment\n",
      "[core]\n\texcludesfile = \"a\" \"b\"\n",
  };
  ScratchTree tree;
  for (const char* text : texts) {
    const std::filesystem::path config = tree.home() / "config";
    std::ofstream(config, std::ios::binary) << text;
    // `git config --get` exits non-zero when the key is unset, and `|| true` keeps that from
    // failing the run, so an unset key shows up as empty output.
    std::string expected =
        tree.run("git config --file '" + config.string() + "' --get core.excludesfile || true", tree.root());
    std::optional<std::string> setting = excludes_file_setting(text);
    // Empty git output means git found no value, so the parser must report none rather than an
    // empty string.
    if (expected.empty()) {
      EXPECT_FALSE(setting.has_value()) << text;
    } else {
      expected.pop_back();  // git's newline
      EXPECT_EQ(setting.value_or("<none>"), expected) << text;
    }
  }
}

}  // namespace
}  // namespace veltra
