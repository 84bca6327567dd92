#include "extract/parse_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "extract/extractor.h"

namespace veltra {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// One long expression: the parser holds a node per operand until the statement ends.
std::string long_javascript_expression(size_t operands) {
  std::string text = "var a=";
  for (size_t i = 0; i < operands; ++i) text += "a+";
  return text + "1;\n";
}

TEST(ParseMemoryTest, ParseOverBudgetFailsNamingTheFileAndTheParserServesTheNextFile) {
  const std::string big = long_javascript_expression(200'000);
  Result<FileExtraction> stopped = extract_source(big, Language::JavaScript, "p", "src/big.js", 2 * kMiB);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().display(),
            "Parse error: src/big.js: parsing needs more than 2 MiB (the per-file parse memory limit); list "
            "the file in .ignore to leave it out");

  // The same thread's parser must start the next file afresh, not resume the stopped one.
  Result<FileExtraction> next =
      extract_source("function small() { return 1; }\n", Language::JavaScript, "p", "small.js", 2 * kMiB);
  ASSERT_TRUE(next.ok());
  ASSERT_EQ(next->definitions.size(), 1u);
  EXPECT_EQ(next->definitions[0].qualified_name, "p::small.js::small");
  EXPECT_EQ(next->definitions[0].line_end, 1u);

  // Within the default budget the same text parses.
  EXPECT_TRUE(extract_source(big, Language::JavaScript, "p", "src/big.js", kParseMemoryBudgetBytes).ok());
}

TEST(ParseMemoryTest, RuntimeAllocationsAreCountedAndReleased) {
  const int64_t before = thread_parse_live_bytes();
  reset_thread_parse_peak();
  ASSERT_TRUE(extract_source(long_javascript_expression(10'000), Language::JavaScript, "p", "a.js",
                             kParseMemoryBudgetBytes)
                  .ok());
  EXPECT_GT(thread_parse_peak_bytes() - before, 100'000);
  // The tree is gone; the thread's parser may keep a little for the next parse.
  EXPECT_LT(thread_parse_live_bytes() - before, 1 * static_cast<int64_t>(kMiB));
}

}  // namespace
}  // namespace veltra
