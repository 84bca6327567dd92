// libFuzzer target for the four value decoders. Every input is decoded as a node, an edge, a text
// list and a file stamp. A decoder must fail cleanly or return a value that survives a round trip;
// a value without properties re-encodes to exactly the bytes it was read from.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "store/codec.h"

namespace {

using veltra::Edge;
using veltra::Node;

void require(bool condition) {
  if (!condition) std::abort();
}

// Like ==, with confidences compared by their bits so that a NaN equals itself.
bool same_edge(const Edge& a, const Edge& b) {
  const auto bits = [](const std::optional<double>& value) {
    return value ? std::optional<uint64_t>(std::bit_cast<uint64_t>(*value)) : std::nullopt;
  };
  return a.source_id == b.source_id && a.target_id == b.target_id && a.edge_type == b.edge_type &&
         bits(a.confidence) == bits(b.confidence) && a.properties == b.properties;
}

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto node = veltra::decode_node(bytes)) {
    const std::string encoded = veltra::encode_node(*node);
    auto again = veltra::decode_node(encoded);
    require(again && *again == *node);
    if (node->properties.empty()) require(starts_with(bytes, encoded));
  } else {
    require(!node.error().message().empty());
  }

  if (auto edge = veltra::decode_edge(bytes)) {
    const std::string encoded = veltra::encode_edge(*edge);
    auto again = veltra::decode_edge(encoded);
    require(again && same_edge(*again, *edge));
    if (edge->properties.empty()) require(starts_with(bytes, encoded));
  } else {
    require(!edge.error().message().empty());
  }

  if (auto texts = veltra::decode_text_list(bytes)) {
    require(starts_with(bytes, veltra::encode_text_list(*texts)));
  } else {
    require(!texts.error().message().empty());
  }

  if (auto stamp = veltra::decode_file_stamp(bytes)) {
    require(size >= 16 && starts_with(bytes, veltra::encode_file_stamp(*stamp)));
  } else {
    require(size < 16);
  }
  return 0;
}
