#include "extract/extractor.h"

#include <array>
#include <memory>

#include "common/file_reading.h"
#include "common/unicode_text.h"
#include "extract/language_profile.h"
#include "extract/syntax_kinds.h"
#include "extract/syntax_walk.h"

namespace veltra {
namespace {

// The parser addresses text with 32-bit byte offsets, so no larger file can be parsed.
constexpr uint64_t kMaxSourceBytes = 0xFFFFFFFFull;

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using ParserHandle = std::unique_ptr<TSParser, ParserDeleter>;
using TreeHandle = std::unique_ptr<TSTree, TreeDeleter>;

// One parser per thread, reused file after file; it is freed when its thread exits.
TSParser* thread_parser() {
  thread_local ParserHandle parser(ts_parser_new());
  return parser.get();
}

std::string incompatible_grammar_message(const TSLanguage* grammar) {
  return "Incompatible language version " + std::to_string(ts_language_abi_version(grammar)) +
         ". Expected minimum " + std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) + ", maximum " +
         std::to_string(TREE_SITTER_LANGUAGE_VERSION);
}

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

bool is_http_method_name(std::string_view word) {
  for (const char c : word) {
    // Outside ASCII, full lower-casing may change the length (the Kelvin sign becomes 'k').
    if (static_cast<unsigned char>(c) >= 0x80) return is_ascii_http_method(to_lower_unicode(word));
  }
  return is_ascii_http_method(word);
}

Result<FileExtraction> extract_file(const DiscoveredFile& file, std::string_view project) {
  // os_path holds the exact bytes of the walked name; a record made without it falls back to path.
  Result<std::string> source =
      read_utf8_file(file.os_path.empty() ? file.path : file.os_path, kMaxSourceBytes);
  if (!source) return std::move(source).error();
  const std::string& text = source.value();

  const LanguageProfile& profile = profile_for(file.language);
  TSParser* parser = thread_parser();
  if (!ts_parser_set_language(parser, profile.grammar())) {
    return CoreError::parse(incompatible_grammar_message(profile.grammar()));
  }
  const TreeHandle tree(ts_parser_parse_string_encoding(
      parser, nullptr, text.data(), static_cast<uint32_t>(text.size()), TSInputEncodingUTF8));
  if (tree == nullptr) {
    ts_parser_reset(parser);
    return CoreError::parse("tree-sitter returned None");
  }
  return walk_syntax_tree(ts_tree_root_node(tree.get()), text, syntax_kinds_for(file.language), project,
                          file.rel_path);
}

}  // namespace veltra
