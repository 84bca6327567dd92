/*
 * Checks that each linked tree-sitter grammar parses a short snippet of its language into a root
 * node of the expected type with no syntax errors, one table row per grammar.
 */
#include "extract/grammars.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct GrammarCase {
  const char* name;
  // Called per row to get the grammar.
  const TSLanguage* (*language)();
  std::string source;
  std::string expected_root;
};

TEST(GrammarsTest, EachGrammarParsesASnippetWithoutErrors) {
  const GrammarCase cases[] = {
      {"python", tree_sitter_python, "def f(x):\n    return g(x)\n", "module"},
      {"javascript", tree_sitter_javascript, "const f = (x) => g(x);\n", "program"},
      {"typescript", tree_sitter_typescript, "function f(x: number): number { return g(x); }\n", "program"},
  };
  for (const auto& grammar : cases) {
    SCOPED_TRACE(grammar.name);
    // The deleters free the parser and tree at the end of each row, even when an ASSERT leaves the
    // test early.
    std::unique_ptr<TSParser, decltype(&ts_parser_delete)> parser(ts_parser_new(), ts_parser_delete);
    // Fails when the grammar's ABI version does not suit the runtime, and the ASSERT stops the
    // whole test there.
    ASSERT_TRUE(ts_parser_set_language(parser.get(), grammar.language()));
    std::unique_ptr<TSTree, decltype(&ts_tree_delete)> tree(
        ts_parser_parse_string(parser.get(), nullptr, grammar.source.data(),
                               static_cast<uint32_t>(grammar.source.size())),
        ts_tree_delete);
    ASSERT_NE(tree, nullptr);
    TSNode root = ts_tree_root_node(tree.get());
    EXPECT_EQ(ts_node_type(root), grammar.expected_root);
    // Covers the whole tree, so an error or missing node anywhere in the snippet fails its row.
    EXPECT_FALSE(ts_node_has_error(root));
  }
}

}  // namespace
