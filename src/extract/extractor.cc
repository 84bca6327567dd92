/*
 * Turns one source file into a FileExtraction by parsing it with its language's grammar and
 * walking the tree once. extract_file reads the file as UTF-8 and hands the text to
 * extract_source, which sets the grammar on a per-thread parser, feeds it the whole text through a
 * single input callback, and lets ParseProgress stop the parse on cancellation or when the memory
 * budget runs out. A parse that yields no tree resets the parser before the error is returned, so
 * the parser stays reusable for the thread's next file. is_http_method_name is a separate helper
 * comparing a lower-cased word with a fixed list of method names.
 */
#include "extract/extractor.h"

#include <array>
#include <cerrno>
#include <memory>

#include "common/file_reading.h"
#include "common/require.h"
#include "common/unicode_text.h"
#include "common/utf8.h"
#include "extract/language_profile.h"
#include "extract/parse_memory.h"
#include "extract/syntax_kinds.h"
#include "extract/syntax_walk.h"

namespace veltra {
namespace {

// The parser addresses text with 32-bit byte offsets, so no larger file can be parsed.
constexpr uint64_t kMaxSourceBytes = 0xFFFFFFFFull;

// Frees the parser through the tree-sitter API when its handle goes out of scope.
struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
// Frees a parsed tree when its handle goes out of scope, after the walk has used it.
struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using ParserHandle = std::unique_ptr<TSParser, ParserDeleter>;
using TreeHandle = std::unique_ptr<TSTree, TreeDeleter>;

// One parser per thread, reused file after file; it is freed when its thread exits.
TSParser* thread_parser() {
  // Created on the thread's first call and kept for every later file of that thread;
  // extract_source sets the grammar again on each call.
  thread_local ParserHandle parser(ts_parser_new());
  return parser.get();
}

// Names the grammar's ABI version and the range the linked tree-sitter library accepts.
std::string incompatible_grammar_message(const TSLanguage* grammar) {
  return "Incompatible language version " + std::to_string(ts_language_abi_version(grammar)) +
         ". Expected minimum " + std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) + ", maximum " +
         std::to_string(TREE_SITTER_LANGUAGE_VERSION);
}

// The whole text as the parser's input, handed over in one piece.
struct TextInput {
  std::string_view text;

  // Whatever offset the parser asks for, the rest of the text from there is returned in one piece;
  // a zero-length answer at or past the end tells the parser the input is over. The cast to
  // uint32_t fits because extract_source rejects texts above kMaxSourceBytes.
  static const char* read(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
    const std::string_view text = static_cast<TextInput*>(payload)->text;
    if (byte >= text.size()) {
      *bytes_read = 0;
      return "";
    }
    *bytes_read = static_cast<uint32_t>(text.size() - byte);
    return text.data() + byte;
  }
};

// The budget is shown in whole MiB, rounded down: 3670016 bytes (3.5 MiB) shows as 3.
std::string over_budget_message(std::string_view rel_path, uint64_t budget_bytes) {
  std::string message(rel_path);
  message.append(": parsing needs more than ")
      .append(std::to_string(budget_bytes / (1024 * 1024)))
      .append(" MiB (the per-file parse memory limit); list the file in .ignore to leave it out");
  return message;
}

// Lowers only ASCII A to Z into a local buffer; the length test admits 3 ("get") to 7 ("options")
// bytes and keeps the copy within the seven-byte buffer.
bool is_ascii_http_method(std::string_view word) {
  static constexpr std::array<std::string_view, 8> kMethods = {"get",  "put",   "all",    "post",
                                                               "head", "patch", "delete", "options"};
  if (word.size() < 3 || word.size() > 7) return false;
  char lowered[7];
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view lower(lowered, word.size());
  for (const std::string_view method : kMethods) {
    if (lower == method) return true;
  }
  return false;
}

}  // namespace

// ASCII words skip the Unicode lowering: "GET" is lowered to "get" in the local buffer and
// matches.
bool is_http_method_name(std::string_view word) {
  for (const char c : word) {
    // Outside ASCII, full lower-casing may change the length (the Kelvin sign becomes 'k').
    if (static_cast<unsigned char>(c) >= 0x80) return is_ascii_http_method(to_lower_unicode(word));
  }
  return is_ascii_http_method(word);
}

Result<FileExtraction> extract_source(std::string_view text, Language language, std::string_view project,
                                      std::string_view rel_path, uint64_t parse_budget_bytes,
                                      const RunControl* control) {
  VELTRA_REQUIRE(is_utf8(text));
  // A text whose offsets the parser could not address is refused as an Io error with EFBIG before
  // any parsing.
  if (text.size() > kMaxSourceBytes) return CoreError::io(EFBIG);
  const LanguageProfile& profile = profile_for(language);
  TSParser* parser = thread_parser();
  // Setting the grammar fails when its ABI version lies outside the range the library accepts.
  if (!ts_parser_set_language(parser, profile.grammar())) {
    return CoreError::parse(incompatible_grammar_message(profile.grammar()));
  }
  TextInput input{text};
  ParseProgress progress(parse_budget_bytes, control);
  // No old tree is passed, so every call parses the whole text afresh.
  const TreeHandle tree(ts_parser_parse_with_options(
      parser, nullptr, TSInput{&input, TextInput::read, TSInputEncodingUTF8, nullptr}, progress.options()));
  if (tree == nullptr) {
    // A stopped parse would otherwise resume on the parser's next input.
    ts_parser_reset(parser);
    // Cancellation is checked before the budget, so a parse both cancelled and over budget reports
    // cancellation.
    if (progress.cancelled()) return cancelled_error();
    if (progress.over_budget())
      return CoreError::parse(over_budget_message(rel_path, progress.budget_bytes()));
    return CoreError::parse("tree-sitter returned None");
  }
  // The walk gets the root node and the same text, so node byte offsets index into `text`.
  return walk_syntax_tree(ts_tree_root_node(tree.get()), text, syntax_kinds_for(language), project, rel_path);
}

Result<FileExtraction> extract_file(const DiscoveredFile& file, std::string_view project,
                                    const RunControl* control) {
  // os_path holds the exact bytes of the walked name; a record made without it falls back to path.
  Result<std::string> source =
      read_utf8_file(file.os_path.empty() ? file.path : file.os_path, kMaxSourceBytes);
  if (!source) return std::move(source).error();
  return extract_source(source.value(), file.language, project, file.rel_path, kParseMemoryBudgetBytes,
                        control);
}

}  // namespace veltra
