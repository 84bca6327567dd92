// libFuzzer target for syntax extraction. The first byte of an input picks the grammar (Python,
// JavaScript or TypeScript); the rest is the source text, parsed and walked as extract_file would.
// Extraction must succeed on any UTF-8 text (other text never reaches the parser) and produce
// records that point into the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/utf8.h"
#include "extract/extractor.h"
#include "extract/parse_memory.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr veltra::Language kLanguages[] = {veltra::Language::Python, veltra::Language::JavaScript,
                                           veltra::Language::TypeScript};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const veltra::Language language = kLanguages[data[0] % 3];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!veltra::is_utf8(text)) return 0;

  auto extracted =
      veltra::extract_source(text, language, "fuzz", "src/input", veltra::kParseMemoryBudgetBytes);
  require(extracted.ok());
  uint32_t lines = 1;
  for (const char c : text) lines += c == '\n';
  for (const veltra::DefinitionRecord& definition : extracted->definitions) {
    require(definition.qualified_name.starts_with("fuzz::src/input::"));
    require(definition.line_start >= 1 && definition.line_start <= definition.line_end);
    require(definition.line_end <= lines);
  }
  return 0;
}
