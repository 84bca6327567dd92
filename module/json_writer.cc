/*
 * Builds JSON text in one growing buffer. JsonWriter keeps a stack of open containers as '{' and
 * '[' bytes, a flag for a key still waiting for its value, and a flag saying whether the next item
 * needs a comma. Every value method first calls before_value, which checks that the position is
 * legal and writes the separator, and take() hands over the finished text and resets the writer.
 * The write_json overloads write the engine's result types as objects with a fixed key order by
 * calling these primitives, recursing for nested values. Strings are escaped byte by byte, and
 * non-finite numbers become null.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/require.h"

namespace veltra {
namespace {

constexpr size_t kInitialCapacity = 128;

// The escape of each byte below 0x20 that has a short form; 0 where the \u00xx form is used.
constexpr char short_escape(unsigned char byte) {
  switch (byte) {
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      return 0;
  }
}

// Bytes at 0x80 and above pass through unchanged, so UTF-8 multi-byte sequences are copied as they
// are; only control bytes, the quote and the backslash are escaped.
constexpr bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  // run_start marks the first byte not yet copied, so plain bytes are appended in runs rather than
  // one by one. For a"b the loop appends a at index 1, writes the escaped quote and moves
  // run_start to 2, and the final append adds b.
  size_t run_start = 0;
  for (size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (!needs_escape(byte)) continue;
    out.append(text.data() + run_start, index - run_start);
    run_start = index + 1;
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(byte));
    } else if (char letter = short_escape(byte)) {
      out.push_back('\\');
      out.push_back(letter);
    } else {
      const char escape[] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0xf]};
      out.append(escape, sizeof escape);
    }
  }
  // Copies the run after the last escape; for text that needs no escape, this one append copies
  // everything.
  out.append(text.data() + run_start, text.size() - run_start);
}

// Shortest round-trip text of a finite double. Positional notation (with a fraction part) for
// magnitudes in [1e-5, 1e16) and for zero; exponent notation, as Python's repr writes it, beyond.
void append_double(std::string& out, double value) {
  char digits[64];
  const double magnitude = std::fabs(value);
  // Examples: 0.5 and 123.25 are written in fixed form, and 1e16 and 2e-6 in scientific form, as
  // 1e+16 and 2e-06.
  const bool positional = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16);
  const auto format = positional ? std::chars_format::fixed : std::chars_format::scientific;
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, format);
  // 64 bytes hold any shortest form in these ranges (at most 17 significant digits, 5 leading zeros).
  const std::string_view text(digits, error == std::errc() ? end - digits : 0);
  out.append(text);
  // The fixed form of a whole number has no point, e.g. 3.0 comes out as "3", so ".0" is added to
  // keep it a float; -0.0 counts as zero and is written as -0.0. Scientific forms get no suffix.
  if (positional && text.find('.') == std::string_view::npos) out.append(".0");
}

}  // namespace

JsonWriter::JsonWriter() { buffer_.reserve(kInitialCapacity); }

// The check allows three positions: right after a key, inside an array, or at the top level while
// the buffer is still empty. A second top-level value fails, and so does a value placed directly
// in an object without a key.
void JsonWriter::before_value() {
  // A value follows a key, sits in an array, or is the whole text.
  VELTRA_REQUIRE(after_key_ || (open_.empty() ? buffer_.empty() : open_.back() == '['));
  // After a key no comma is written, because key() wrote its own; otherwise a comma comes before
  // every item but the first, e.g. begin_array, string("a"), string("b") gives ["a","b"].
  if (after_key_) {
    after_key_ = false;
  } else if (needs_separator_) {
    buffer_.push_back(',');
  }
}

void JsonWriter::begin_object() {
  before_value();
  buffer_.push_back('{');
  open_.push_back('{');
  needs_separator_ = false;
}

void JsonWriter::end_object() {
  // Closing while a key still waits for its value fails, e.g. key("x") followed by end_object.
  VELTRA_REQUIRE(!after_key_ && !open_.empty() && open_.back() == '{');
  open_.pop_back();
  buffer_.push_back('}');
  // The closed container is itself an item of its parent, so the next sibling needs a comma.
  needs_separator_ = true;
}

void JsonWriter::begin_array() {
  before_value();
  buffer_.push_back('[');
  open_.push_back('[');
  needs_separator_ = false;
}

void JsonWriter::end_array() {
  VELTRA_REQUIRE(!open_.empty() && open_.back() == '[');
  open_.pop_back();
  buffer_.push_back(']');
  needs_separator_ = true;
}

void JsonWriter::key(std::string_view name) {
  VELTRA_REQUIRE(!after_key_ && !open_.empty() && open_.back() == '{');
  // Keys bypass before_value and write their own comma; after_key_ then keeps the following value
  // from writing another, which gives {"a":1,"b":2}.
  if (needs_separator_) buffer_.push_back(',');
  buffer_.push_back('"');
  append_escaped(buffer_, name);
  buffer_.append("\":");
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  buffer_.push_back('"');
  append_escaped(buffer_, text);
  buffer_.push_back('"');
  needs_separator_ = true;
}

void JsonWriter::unsigned_integer(uint64_t number) {
  before_value();
  // 24 bytes exceed the 20 digits of the largest uint64_t, so to_chars cannot run out of room.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  buffer_.append(digits, result.ptr);
  needs_separator_ = true;
}

void JsonWriter::number(double number) {
  // JSON has no spelling for NaN or infinity, so these are written as null; null() runs
  // before_value itself.
  if (!std::isfinite(number)) {
    null();
    return;
  }
  before_value();
  append_double(buffer_, number);
  needs_separator_ = true;
}

void JsonWriter::boolean(bool value) {
  before_value();
  buffer_.append(value ? "true" : "false");
  needs_separator_ = true;
}

void JsonWriter::null() {
  before_value();
  buffer_.append("null");
  needs_separator_ = true;
}

std::string JsonWriter::take() {
  VELTRA_REQUIRE(open_.empty() && !after_key_);
  std::string text = std::move(buffer_);
  // A moved-from string is valid but not necessarily empty; clear() empties it so that the next
  // top-level value passes before_value's check and the writer can be reused.
  buffer_.clear();
  after_key_ = false;
  needs_separator_ = false;
  return text;
}

namespace {

void write_properties(JsonWriter& writer, const PropertyMap& properties) {
  writer.begin_object();
  // Each property value is written as a JSON string, in the map's iteration order.
  for (const auto& [name, value] : properties) {
    writer.key(name);
    writer.string(value);
  }
  writer.end_object();
}

void write_strings(JsonWriter& writer, std::string_view key, const std::vector<std::string>& texts) {
  writer.key(key);
  write_json(writer, texts);
}

}  // namespace

void write_json(JsonWriter& writer, const std::string& text) { writer.string(text); }

void write_json(JsonWriter& writer, EmptyObject) {
  writer.begin_object();
  writer.end_object();
}

void write_json(JsonWriter& writer, const Node& node) {
  writer.begin_object();
  write_node_identity(writer, node);
  writer.key("line_start");
  writer.unsigned_integer(node.line_start);
  writer.key("line_end");
  writer.unsigned_integer(node.line_end);
  writer.key("properties");
  write_properties(writer, node.properties);
  writer.end_object();
}

void write_json(JsonWriter& writer, const Edge& edge) {
  writer.begin_object();
  writer.key("source_id");
  writer.unsigned_integer(edge.source_id);
  writer.key("target_id");
  writer.unsigned_integer(edge.target_id);
  writer.key("edge_type");
  writer.string(edge_display_name(edge.edge_type));
  writer.key("confidence");
  // A missing confidence is written as null, and a present but non-finite one also ends up as null
  // through number().
  if (edge.confidence) {
    writer.number(*edge.confidence);
  } else {
    writer.null();
  }
  writer.key("properties");
  write_properties(writer, edge.properties);
  writer.end_object();
}

void write_json(JsonWriter& writer, const FanEntry& entry) {
  writer.begin_object();
  writer.key("node");
  write_json(writer, entry.node);
  writer.key("edge");
  write_json(writer, entry.edge);
  writer.key("depth");
  writer.unsigned_integer(entry.depth);
  // Without a body, the key is left out altogether rather than written as null.
  if (entry.body) {
    writer.key("body");
    writer.string(*entry.body);
  }
  writer.end_object();
}

void write_json(JsonWriter& writer, const Snippet& snippet) {
  writer.begin_object();
  writer.key("qualified_name");
  writer.string(snippet.qualified_name);
  writer.key("file_path");
  writer.string(snippet.file_path);
  writer.key("line_start");
  writer.unsigned_integer(snippet.line_start);
  writer.key("line_end");
  writer.unsigned_integer(snippet.line_end);
  writer.key("content");
  writer.string(snippet.content);
  writer.key("language");
  writer.string(snippet.language);
  writer.end_object();
}

void write_json(JsonWriter& writer, const CodeMatch& match) {
  writer.begin_object();
  writer.key("file_path");
  writer.string(match.file_path);
  writer.key("line");
  writer.unsigned_integer(match.line);
  writer.key("content");
  writer.string(match.content);
  writer.key("enclosing_function");
  write_json(writer, match.enclosing_function);
  writer.key("score");
  writer.number(match.score);
  writer.end_object();
}

// Writes only keys, without braces, so IndexResult's fields can sit inside a larger object; the
// write_json below adds the braces for a result on its own.
void write_fields(JsonWriter& writer, const IndexResult& result) {
  writer.key("project_name");
  writer.string(result.project_name);
  writer.key("node_count");
  writer.unsigned_integer(result.node_count);
  writer.key("edge_count");
  writer.unsigned_integer(result.edge_count);
  writer.key("elapsed_ms");
  writer.unsigned_integer(result.elapsed_ms);
}

void write_json(JsonWriter& writer, const IndexResult& result) {
  writer.begin_object();
  write_fields(writer, result);
  writer.end_object();
}

void write_json(JsonWriter& writer, const ProjectEntry& entry) {
  writer.begin_object();
  writer.key("name");
  writer.string(entry.name);
  writer.key("db_path");
  writer.string(entry.db_path);
  writer.key("node_count");
  writer.unsigned_integer(entry.node_count);
  writer.key("edge_count");
  writer.unsigned_integer(entry.edge_count);
  writer.end_object();
}

void write_json(JsonWriter& writer, const GraphSchema& schema) {
  writer.begin_object();
  write_strings(writer, "node_labels", schema.node_labels);
  write_strings(writer, "edge_types", schema.edge_types);
  writer.key("node_count");
  writer.unsigned_integer(schema.node_count);
  writer.key("edge_count");
  writer.unsigned_integer(schema.edge_count);
  writer.end_object();
}

void write_json(JsonWriter& writer, const IndexStatus& status) {
  writer.begin_object();
  writer.key("indexed");
  writer.boolean(status.indexed);
  writer.key("project_name");
  write_json(writer, status.project_name);
  writer.key("node_count");
  writer.unsigned_integer(status.node_count);
  writer.key("edge_count");
  writer.unsigned_integer(status.edge_count);
  writer.end_object();
}

void write_json(JsonWriter& writer, const ArchitectureOverview& overview) {
  writer.begin_object();
  writer.key("project_name");
  writer.string(overview.project_name);
  write_strings(writer, "languages", overview.languages);
  write_strings(writer, "top_files", overview.top_files);
  write_strings(writer, "entry_points", overview.entry_points);
  write_strings(writer, "packages", overview.packages);
  writer.key("summary");
  writer.string(overview.summary);
  writer.end_object();
}

void write_json(JsonWriter& writer, const FileChange& change) {
  writer.begin_object();
  writer.key("path");
  writer.string(change.path);
  writer.key("change_type");
  writer.string(change.change_type);
  writer.end_object();
}

}  // namespace veltra
