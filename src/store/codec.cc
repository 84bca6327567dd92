/*
 * Turns nodes, edges, text lists and file stamps into flat byte strings and back. Each encoder
 * appends its fields straight onto a caller's string, and the one-argument forms wrap that with a
 * fresh string. Each decoder runs a Reader over the bytes and pulls the fields in the order the
 * encoder wrote them. The Reader keeps its first error, so a decoder reads every field and checks
 * for failure once before it returns. Nothing in the bytes names a field, so an encoder and its
 * decoder must change together.
 */
#include "store/codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/little_endian.h"
#include "common/utf8.h"

namespace veltra {
namespace {

void put_properties(const PropertyMap& properties, std::string& out) {
  put_u64(properties.size(), out);
  for (const auto& [key, value] : properties) {
    encode_text(key, out);
    encode_text(value, out);
  }
}

std::string describe(const Utf8Fault& fault) {
  // A fault without a length means the bytes ran out partway through a multi-byte sequence. A
  // fault with a length gives the size of the bad sequence.
  if (!fault.length) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(fault.index);
  }
  return "invalid utf-8 sequence of " + std::to_string(*fault.length) + " bytes from index " +
         std::to_string(fault.index);
}

// Reads fields from the front of a value. The first failure is kept and every later read fails
// too, so a decoder checks once at the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  bool failed() const { return error_.has_value(); }
  size_t remaining() const { return rest_.size(); }
  // Call only after failed() is true, since it dereferences the stored message.
  CoreError take_error() { return CoreError::store(std::move(*error_)); }

  uint64_t u64() { return fixed(8); }
  uint32_t u32() { return static_cast<uint32_t>(fixed(4)); }
  double f64() { return std::bit_cast<double>(u64()); }

  // The index of an enumeration with `count` values.
  uint32_t variant(uint32_t count) {
    const uint32_t index = u32();
    if (!failed() && index >= count) {
      fail("invalid value: integer `" + std::to_string(index) + "`, expected variant index 0 <= i < " +
           std::to_string(count));
    }
    // On failure the index read is dropped and 0 is returned, so the caller's enum cast never sees
    // an out-of-range value.
    return failed() ? 0 : index;
  }

  // True when the optional's value follows.
  bool tag() {
    const auto byte = static_cast<uint8_t>(fixed(1));
    // A failed read yields false, so the caller skips the optional's value instead of reading past
    // the error.
    if (failed()) return false;
    if (byte > 1) fail("tag for enum is not valid, found " + std::to_string(byte));
    return byte == 1;
  }

  std::string text() {
    const uint64_t length = u64();
    if (failed()) return {};
    // The length is checked against the bytes left before slicing, so any length beyond them,
    // however large, fails as end of data rather than giving a short text.
    if (length > rest_.size()) {
      fail_end_of_data();
      return {};
    }
    const std::string_view bytes = rest_.substr(0, length);
    if (auto fault = find_utf8_fault(bytes)) {
      fail("string is not valid utf8: " + describe(*fault));
      return {};
    }
    // Bytes are consumed only after they pass the UTF-8 check. On failure rest_ stays where it
    // was, but every later read fails anyway.
    rest_.remove_prefix(length);
    return std::string(bytes);
  }

  PropertyMap properties() {
    const uint64_t count = u64();
    if (failed()) return {};
    std::vector<PropertyMap::value_type> entries;
    entries.reserve(reservation<PropertyMap::value_type>(count, rest_.size(), 16));
    for (uint64_t i = 0; i < count && !failed(); ++i) {
      std::string key = text();
      std::string value = text();
      // A pair is kept only when both of its texts read, and the loop stops at its next check.
      if (!failed()) entries.emplace_back(std::move(key), std::move(value));
    }
    // A key written twice keeps its later value.
    return PropertyMap::from_entries(std::move(entries));
  }

 private:
  uint64_t fixed(size_t width) {
    if (failed()) return 0;
    if (rest_.size() < width) {
      fail_end_of_data();
      return 0;
    }
    uint64_t value = 0;
    // Byte i lands at bit 8*i, so the bytes 0x01 0x02 read at width 2 give 0x0201.
    for (size_t i = 0; i < width; ++i) value |= uint64_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
    rest_.remove_prefix(width);
    return value;
  }

  void fail_end_of_data() { fail("io error: unexpected end of file"); }
  void fail(std::string message) {
    // Later failures are ignored, so the message names the first fault.
    if (!failed()) error_ = std::move(message);
  }

  std::string_view rest_;
  std::optional<std::string> error_;
};

}  // namespace

void encode_list_count(uint64_t count, std::string& out) { put_u64(count, out); }

void encode_text(std::string_view text, std::string& out) {
  put_u64(text.size(), out);
  out.append(text);
}

void encode_node(const Node& node, std::string& out) {
  put_u64(node.id, out);
  // The label is narrowed to a byte and then written as a four-byte u32, which is what
  // Reader::variant reads back.
  put_u32(static_cast<uint8_t>(node.label), out);
  encode_text(node.name, out);
  encode_text(node.qualified_name, out);
  // The tag byte comes before the optional text, and decode_node's tag() reads it back.
  out.push_back(node.file_path ? '\1' : '\0');
  if (node.file_path) encode_text(*node.file_path, out);
  put_u32(node.line_start, out);
  put_u32(node.line_end, out);
  put_properties(node.properties, out);
}

void encode_edge(const Edge& edge, std::string& out) {
  put_u64(edge.source_id, out);
  put_u64(edge.target_id, out);
  put_u32(static_cast<uint8_t>(edge.edge_type), out);
  out.push_back(edge.confidence ? '\1' : '\0');
  // The double's bits are stored as a u64, so f64() restores the same bits exactly.
  if (edge.confidence) put_u64(std::bit_cast<uint64_t>(*edge.confidence), out);
  put_properties(edge.properties, out);
}

void encode_text_list(const std::vector<std::string>& texts, std::string& out) {
  encode_list_count(texts.size(), out);
  for (const std::string& text : texts) encode_text(text, out);
}

void encode_file_stamp(const FileStamp& stamp, std::string& out) {
  put_u64(stamp.mtime_secs, out);
  put_u64(stamp.size, out);
}

std::string encode_node(const Node& node) {
  std::string out;
  encode_node(node, out);
  return out;
}

std::string encode_edge(const Edge& edge) {
  std::string out;
  encode_edge(edge, out);
  return out;
}

std::string encode_text_list(const std::vector<std::string>& texts) {
  std::string out;
  encode_text_list(texts, out);
  return out;
}

std::string encode_file_stamp(const FileStamp& stamp) {
  std::string out;
  encode_file_stamp(stamp, out);
  return out;
}

Result<Node> decode_node(std::string_view bytes) {
  Reader reader(bytes);
  Node node;
  node.id = reader.u64();
  node.label = static_cast<NodeLabel>(reader.variant(kNodeLabelCount));
  node.name = reader.text();
  node.qualified_name = reader.text();
  if (reader.tag()) node.file_path = reader.text();
  node.line_start = reader.u32();
  node.line_end = reader.u32();
  node.properties = reader.properties();
  // Every field is read even after an error. failed() reports the first one, and the partly filled
  // node is thrown away.
  if (reader.failed()) return reader.take_error();
  return node;
}

Result<Edge> decode_edge(std::string_view bytes) {
  Reader reader(bytes);
  Edge edge;
  edge.source_id = reader.u64();
  edge.target_id = reader.u64();
  edge.edge_type = static_cast<EdgeType>(reader.variant(kEdgeTypeCount));
  if (reader.tag()) edge.confidence = reader.f64();
  edge.properties = reader.properties();
  if (reader.failed()) return reader.take_error();
  return edge;
}

Result<std::vector<std::string>> decode_text_list(std::string_view bytes) {
  Reader reader(bytes);
  std::vector<std::string> texts;
  const uint64_t count = reader.u64();
  // Room is reserved only when the count was read. The loop then stops at the first text that
  // fails.
  if (!reader.failed()) texts.reserve(reservation<std::string>(count, reader.remaining(), 8));
  for (uint64_t i = 0; i < count && !reader.failed(); ++i) texts.push_back(reader.text());
  if (reader.failed()) return reader.take_error();
  return texts;
}

Result<FileStamp> decode_file_stamp(std::string_view bytes) {
  Reader reader(bytes);
  FileStamp stamp;
  stamp.mtime_secs = reader.u64();
  stamp.size = reader.u64();
  if (reader.failed()) return reader.take_error();
  return stamp;
}

}  // namespace veltra
