// encode_json: the compact JSON text of every result the module functions answer with.
//
// Form, byte for byte:
//   - no whitespace; keys in the order of the record's fields, never sorted;
//   - strings as raw UTF-8 with exactly these escapes: \" \\ \b \t \n \f \r, and \u00xx (lower-case
//     hex) for every other byte below 0x20; '/', U+007F and all non-ASCII characters are written as
//     they are;
//   - unsigned integers in plain decimal; booleans true/false; absent optionals null, except the
//     "body" key of a FanEntry, which is left out when there is no body;
//   - doubles as the shortest text that reads back to the same value, always with a fraction part
//     ("0.0", "1.0", "0.85", "0.00001"), in positional form for magnitudes from 1e-5 up to 1e16 and
//     in exponent form ("1e-06", "1e+16") beyond; NaN and infinities as null.
// The text is built in one growable buffer that starts with room for 128 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/edge.h"
#include "model/node.h"
#include "model/result_records.h"

namespace veltra {

// A streaming writer: containers are opened and closed explicitly, and the writer places the
// separators. Requires: calls form one well-nested value (a key only directly inside an object).
class JsonWriter {
 public:
  JsonWriter();

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void string(std::string_view text);
  void unsigned_integer(uint64_t number);
  void number(double number);
  void boolean(bool value);
  void null();

  // The text written so far; the writer is left empty.
  std::string take();

 private:
  void before_value();

  std::string buffer_;
  std::string open_;  // the containers open, innermost last: '{' or '['
  bool after_key_ = false;
  bool needs_separator_ = false;
};

// The empty object "{}", the whole answer of manage_adr.
struct EmptyObject {};

void write_json(JsonWriter& writer, const Node& node);
void write_json(JsonWriter& writer, const Edge& edge);
void write_json(JsonWriter& writer, const FanEntry& entry);
void write_json(JsonWriter& writer, const Snippet& snippet);
void write_json(JsonWriter& writer, const CodeMatch& match);
void write_json(JsonWriter& writer, const IndexResult& result);
void write_json(JsonWriter& writer, const ProjectEntry& entry);
void write_json(JsonWriter& writer, const GraphSchema& schema);
void write_json(JsonWriter& writer, const IndexStatus& status);
void write_json(JsonWriter& writer, const ArchitectureOverview& overview);
void write_json(JsonWriter& writer, const FileChange& change);
void write_json(JsonWriter& writer, const std::string& text);
void write_json(JsonWriter& writer, EmptyObject);

// The keys of an IndexResult, written into an object that the caller opens and closes, so that an
// answer may follow them with keys of its own.
void write_fields(JsonWriter& writer, const IndexResult& result);

// The keys that open every node object, whichever record the node comes from: id, label (its name),
// name, qualified_name and file_path (null when absent). Requires: an object is open.
template <class NodeRecord>
void write_node_identity(JsonWriter& writer, const NodeRecord& node) {
  writer.key("id");
  writer.unsigned_integer(node.id);
  writer.key("label");
  writer.string(label_name(node.label));
  writer.key("name");
  writer.string(node.name);
  writer.key("qualified_name");
  writer.string(node.qualified_name);
  writer.key("file_path");
  if (node.file_path) {
    writer.string(*node.file_path);
  } else {
    writer.null();
  }
}

// An array of any of the shapes above.
template <class T>
void write_json(JsonWriter& writer, const std::vector<T>& values) {
  writer.begin_array();
  for (const T& value : values) write_json(writer, value);
  writer.end_array();
}

// A value that may be absent: null when it is.
template <class T>
void write_json(JsonWriter& writer, const std::optional<T>& value) {
  if (value) {
    write_json(writer, *value);
  } else {
    writer.null();
  }
}

template <class T>
std::string encode_json(const T& value) {
  JsonWriter writer;
  write_json(writer, value);
  return writer.take();
}

}  // namespace veltra
