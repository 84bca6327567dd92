// Byte form of every value the store holds.
//
//   u64, u32     8 or 4 bytes, little-endian; f64: its IEEE 754 binary64 bits as a u64
//   enum         its index as a u32 (NodeLabel 0..11, EdgeType 0..14)
//   text         u64 byte length, then the UTF-8 bytes (no terminator)
//   optional     1 tag byte: 0 = absent, 1 = present followed by the value
//   list / map   u64 element count, then the elements (a map entry: key text, value text)
//   record       its fields in declaration order, nothing between them, no header or trailer
//
//   Node       id u64, label enum, name text, qualified_name text, file_path optional text,
//              line_start u32, line_end u32, properties map            (at least 45 bytes)
//   Edge       source_id u64, target_id u64, edge_type enum, confidence optional f64,
//              properties map                                           (29 bytes, 37 with confidence)
//   text list  count, then the texts
//   FileStamp  mtime_secs u64, size u64                                 (16 bytes)
//
// Decoding is strict: texts must be UTF-8, tags 0 or 1, enum indexes in range, and every length
// must fit in the remaining bytes. Bytes after the last field are ignored; in a map a repeated key
// takes the later value. A count is never trusted for memory: room is reserved for at most about
// 1 MiB of elements and grows as elements actually arrive. A failure is a CoreError of kind Store
// whose message says what was wrong:
//   "io error: unexpected end of file"                         the value ends early
//   "invalid value: integer `12`, expected variant index 0 <= i < 12"   (labels; < 15 for types)
//   "tag for enum is not valid, found 2"
//   "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 3"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "model/edge.h"
#include "model/file_stamp.h"
#include "model/node.h"

namespace veltra {

// Append the encoded value to `out`.
void encode_node(const Node& node, std::string& out);
void encode_edge(const Edge& edge, std::string& out);
void encode_text_list(const std::vector<std::string>& texts, std::string& out);
void encode_file_stamp(const FileStamp& stamp, std::string& out);
// A text list written piece by piece: the count, then exactly that many texts.
void encode_list_count(uint64_t count, std::string& out);
void encode_text(std::string_view text, std::string& out);

std::string encode_node(const Node& node);
std::string encode_edge(const Edge& edge);
std::string encode_text_list(const std::vector<std::string>& texts);
std::string encode_file_stamp(const FileStamp& stamp);

Result<Node> decode_node(std::string_view bytes);
Result<Edge> decode_edge(std::string_view bytes);
Result<std::vector<std::string>> decode_text_list(std::string_view bytes);
Result<FileStamp> decode_file_stamp(std::string_view bytes);

}  // namespace veltra
