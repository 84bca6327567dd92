/*
 * Pins the byte format of stored nodes, edges, text lists and file stamps, and how decoding them
 * fails. The hex expectations show little-endian fixed-width integers, an 8-byte count before each
 * text or list, 4-byte enum indices and a one-byte tag for optional values. Decoding ignores
 * trailing bytes and reports any early end as an "io error:" store error. It names bad enum
 * indices, tags and UTF-8 with exact messages, keeps the later value of a repeated property key,
 * and must fail on huge counts without allocating for them.
 */
#include "store/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "store/keys.h"

namespace veltra {
namespace {

// Writes uppercase hex with the high nibble first and single spaces between bytes, so each
// expectation reads as a layout.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    if (!text.empty()) text.push_back(' ');
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

Node small_function() {
  Node node = Node::make(NodeLabel::Function, "f", "m.f", std::nullopt, 3, 9);
  node.id = 42;
  return node;
}

Node rich_node() {
  // Covers the extremes: multi-byte text, a file path present, an end line above 16 bits, the
  // largest id, and a property whose key and value are both empty.
  Node node = Node::make(NodeLabel::Route, "caf\xC3\xA9", "p::a/b.py::C.m\xE2\x82\xAC", "a/b.py", 7, 70000);
  node.id = std::numeric_limits<uint64_t>::max();
  node.properties = {{"route_path", "/x/{id}"}, {"", ""}, {"emoji", "\xF0\x9F\x98\x80"}};
  return node;
}

TEST(CodecTest, NodeBytesAreTheDocumentedLayout) {
  const std::string bytes = encode_node(small_function());
  // "f" is written as length 1 plus its byte and "m.f" as length 3 plus three bytes; Function is
  // label index 3.
  EXPECT_EQ(hex(bytes),
            "2A 00 00 00 00 00 00 00 "  // id
            "03 00 00 00 "              // Function
            "01 00 00 00 00 00 00 00 66 "
            "03 00 00 00 00 00 00 00 6D 2E 66 "
            "00 "                        // no file path
            "03 00 00 00 09 00 00 00 "   // lines
            "00 00 00 00 00 00 00 00");  // no properties
  // 8 (id) + 4 (label) + 9 + 11 (texts) + 1 (path tag) + 8 (lines) + 8 (property count) = 49.
  EXPECT_EQ(bytes.size(), 49u);
}

TEST(CodecTest, EdgeBytesAreTheDocumentedLayout) {
  const Edge edge{1, 2, EdgeType::Calls, 1.0, {}};
  const std::string bytes = encode_edge(edge);
  // Calls is index 2; the confidence is tag 01 followed by the double 1.0 in little-endian order.
  EXPECT_EQ(hex(bytes),
            "01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 "
            "02 00 00 00 "
            "01 00 00 00 00 00 00 F0 3F "
            "00 00 00 00 00 00 00 00");
  // The key joins source, target and the type's upper-case name with ':'.
  EXPECT_EQ(edge_key(edge), "1:2:CALLS");
  // Without a confidence only the tag byte remains: 16 + 4 + 1 + 8 = 29.
  EXPECT_EQ(encode_edge(Edge{1, 2, EdgeType::Calls, std::nullopt, {}}).size(), 29u);
}

TEST(CodecTest, TextListAndFileStampBytes) {
  EXPECT_EQ(hex(encode_text_list({"ab", ""})),
            "02 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 61 62 00 00 00 00 00 00 00 00");
  // 0x0102 is stored low byte first.
  EXPECT_EQ(hex(encode_file_stamp({0x0102, 7})), "02 01 00 00 00 00 00 00 07 00 00 00 00 00 00 00");
}

TEST(CodecTest, ValuesRoundTrip) {
  for (const Node& node : {small_function(), rich_node(), Node{}}) {
    auto decoded = decode_node(encode_node(node));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, node);
  }
  const Edge edges[] = {
      {1, 2, EdgeType::Calls, 1.0, {}},
      {std::numeric_limits<uint64_t>::max(), 0, EdgeType::DataFlows, std::nullopt, {{"k", "v"}, {"k2", ""}}},
      {5, 5, EdgeType::SimilarTo, -0.0, {}},
  };
  for (const Edge& edge : edges) {
    auto decoded = decode_edge(encode_edge(edge));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, edge);
    // -0.0 equals 0.0 under ==, so the sign bit is compared separately; value_or(1.0) gives a
    // positive value when the confidence is absent.
    EXPECT_EQ(std::signbit(decoded->confidence.value_or(1.0)), std::signbit(edge.confidence.value_or(1.0)));
  }
  // NaN never equals itself, so this edge is checked with isnan instead of comparing whole edges.
  auto nan_edge = decode_edge(encode_edge({1, 2, EdgeType::Calls, std::nan(""), {}}));
  ASSERT_TRUE(nan_edge);
  EXPECT_TRUE(std::isnan(*nan_edge->confidence));

  const std::vector<std::string> texts = {"1:2:CALLS", "", "\xE2\x82\xAC"};
  EXPECT_EQ(*decode_text_list(encode_text_list(texts)), texts);
  EXPECT_EQ(*decode_file_stamp(encode_file_stamp({1700000000, 0})), (FileStamp{1700000000, 0}));
}

// Bytes past a complete value, 0xFF included, are left unread rather than rejected.
TEST(CodecTest, TrailingBytesAreIgnored) {
  const std::string extra = std::string("\x01\x02\xFF", 3);
  EXPECT_EQ(*decode_node(encode_node(rich_node()) + extra), rich_node());
  const Edge edge{3, 4, EdgeType::Handles, 0.25, {{"a", "b"}}};
  EXPECT_EQ(*decode_edge(encode_edge(edge) + extra), edge);
  EXPECT_EQ(*decode_text_list(encode_text_list({"x"}) + extra), std::vector<std::string>{"x"});
  EXPECT_EQ(*decode_file_stamp(encode_file_stamp({1, 2}) + extra), (FileStamp{1, 2}));
}

// Every value cut anywhere before its end fails as data that ends early; a cut inside a
// fixed-width number says exactly "unexpected end of file".
TEST(CodecTest, EveryTruncationFailsAsEndOfData) {
  // Decodes every strict prefix, from empty to one byte short; rfind(..., 0) == 0 tests that the
  // message starts with "io error: ".
  const auto check_prefixes = [](const std::string& bytes, auto decode) {
    for (size_t length = 0; length < bytes.size(); ++length) {
      auto decoded = decode(std::string_view(bytes).substr(0, length));
      ASSERT_FALSE(decoded) << "length " << length;
      EXPECT_EQ(decoded.error().kind(), CoreErrorKind::Store);
      EXPECT_EQ(decoded.error().message().rfind("io error: ", 0), 0u) << decoded.error().message();
    }
  };
  check_prefixes(encode_node(rich_node()), [](std::string_view b) { return decode_node(b); });
  check_prefixes(encode_edge({1, 2, EdgeType::Calls, 0.5, {{"k", "v"}}}),
                 [](std::string_view b) { return decode_edge(b); });
  check_prefixes(encode_text_list({"a", "bc"}), [](std::string_view b) { return decode_text_list(b); });
  check_prefixes(encode_file_stamp({1, 2}), [](std::string_view b) { return decode_file_stamp(b); });

  const std::string node = encode_node(small_function());
  // Dropping the last byte leaves 7 of the 8 bytes of the empty property count.
  EXPECT_EQ(decode_node(node.substr(0, node.size() - 1)).error().message(),
            "io error: unexpected end of file");
}

TEST(CodecTest, MalformedValuesNameTheirFault) {
  const std::string node = encode_node(small_function());
  const std::string edge = encode_edge({1, 2, EdgeType::Calls, 1.0, {}});
  // Takes the bytes by value, so each case edits its own copy.
  const auto with_byte = [](std::string bytes, size_t offset, char value) {
    bytes[offset] = value;
    return bytes;
  };
  // A text of `length` bytes, as a list of one element.
  const auto one_text = [](std::string_view text) { return encode_text_list({std::string(text)}); };

  struct Case {
    const char* what;
    Result<bool> outcome;
    std::string message;
  };
  // These adapters reduce each decoder's result to Result<bool>, so all cases share one type.
  const auto node_outcome = [](std::string_view bytes) -> Result<bool> {
    auto decoded = decode_node(bytes);
    if (!decoded) return std::move(decoded).error();
    return true;
  };
  const auto edge_outcome = [](std::string_view bytes) -> Result<bool> {
    auto decoded = decode_edge(bytes);
    if (!decoded) return std::move(decoded).error();
    return true;
  };
  const auto list_outcome = [](std::string_view bytes) -> Result<bool> {
    auto decoded = decode_text_list(bytes);
    if (!decoded) return std::move(decoded).error();
    return true;
  };
  std::string huge_label = node;
  // Offset 8 is the 4-byte label right after the 8-byte id.
  huge_label.replace(8, 4, "\xFF\xFF\xFF\xFF");
  std::string huge_text = node;
  // Offset 12 is the name's 8-byte length; all ones there claims far more bytes than follow.
  huge_text.replace(12, 8, std::string(8, '\xFF'));

  // Offsets follow the layouts above: an edge's type at 16 after two ids, its confidence tag at
  // 20, and a node's file-path tag at 32. Each UTF-8 message gives the index where the bad
  // sequence starts and how many of its bytes were accepted before it broke; a sequence cut by the
  // end of the text is reported as incomplete.
  const Case cases[] = {
      {"label 12", node_outcome(with_byte(node, 8, 12)),
       "invalid value: integer `12`, expected variant index 0 <= i < 12"},
      {"label 2^32-1", node_outcome(huge_label),
       "invalid value: integer `4294967295`, expected variant index 0 <= i < 12"},
      {"edge type 15", edge_outcome(with_byte(edge, 16, 15)),
       "invalid value: integer `15`, expected variant index 0 <= i < 15"},
      {"file tag 2", node_outcome(with_byte(node, 32, 2)), "tag for enum is not valid, found 2"},
      {"confidence tag 255", edge_outcome(with_byte(edge, 20, '\xFF')),
       "tag for enum is not valid, found 255"},
      {"text longer than the value", node_outcome(huge_text), "io error: unexpected end of file"},
      {"stray byte",
       list_outcome(one_text("ab\xFF"
                             "cd")),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 2"},
      {"lone continuation", list_outcome(one_text("\x80")),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"overlong", list_outcome(one_text("\xC0\xAF")),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"surrogate", list_outcome(one_text("a\xED\xA0\x80")),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"above U+10FFFF", list_outcome(one_text("\xF4\x90\x80\x80")),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"broken third byte", list_outcome(one_text("\xE2\x82x")),
       "string is not valid utf8: invalid utf-8 sequence of 2 bytes from index 0"},
      {"broken fourth byte", list_outcome(one_text("\xF0\x9F\x98x")),
       "string is not valid utf8: invalid utf-8 sequence of 3 bytes from index 0"},
      {"cut sequence", list_outcome(one_text("ok\xF0\x9F\x98")),
       "string is not valid utf8: incomplete utf-8 byte sequence from index 2"},
      {"list count beyond the data", list_outcome(std::string(8, '\xFF')),
       "io error: unexpected end of file"},
  };
  // Each case must fail as a Store error with exactly its message.
  for (const Case& c : cases) {
    ASSERT_FALSE(c.outcome) << c.what;
    EXPECT_EQ(c.outcome.error().kind(), CoreErrorKind::Store) << c.what;
    EXPECT_EQ(c.outcome.error().message(), c.message) << c.what;
  }
}

TEST(CodecTest, RepeatedPropertyKeyTakesTheLaterValue) {
  std::string bytes = encode_node(small_function());
  bytes.resize(bytes.size() - 8);  // drop the empty map
  // The count declares 3 pairs, and the key "k" appears in the first and third.
  encode_list_count(3, bytes);
  for (const char* text : {"k", "first", "other", "x", "k", "second"}) encode_text(text, bytes);
  auto decoded = decode_node(bytes);
  ASSERT_TRUE(decoded) << decoded.error().message();
  // Two entries remain, because the repeat replaces the earlier value rather than adding one.
  EXPECT_EQ(decoded->properties, (PropertyMap{{"k", "second"}, {"other", "x"}}));
}

TEST(CodecTest, HugeCountsFailWithoutReservingTheirSize) {
  // Counts near 2^64 with almost no data behind them: the decoders must run out of data, not memory.
  std::string list;
  // Half the largest count, followed by only 1000 short texts.
  encode_list_count(std::numeric_limits<uint64_t>::max() / 2, list);
  for (int i = 0; i < 1000; ++i) encode_text("x", list);
  EXPECT_EQ(decode_text_list(list).error().message(), "io error: unexpected end of file");

  std::string node = encode_node(small_function());
  node.resize(node.size() - 8);
  // The largest property count, then a single key with no value behind it.
  encode_list_count(std::numeric_limits<uint64_t>::max(), node);
  encode_text("k", node);
  EXPECT_EQ(decode_node(node).error().message(), "io error: unexpected end of file");
}

}  // namespace
}  // namespace veltra
