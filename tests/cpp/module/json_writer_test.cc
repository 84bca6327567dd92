/*
 * Tests JsonWriter's low-level output and encode_json for every result record the module writes.
 * The writer checks cover string escapes, shortest double formatting, null for non-finite numbers,
 * comma and colon placement in nested containers, and reuse of a writer after take. The record
 * checks cover nodes, edges, fan entries, snippets, code matches and the small result records.
 * Expected texts are exact bytes, so field order and the absence of whitespace are part of the
 * contract.
 */
#include "json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace veltra {
namespace {

// Each helper writes one value into a fresh writer and returns what take produces.
std::string encoded_string(std::string_view text) {
  JsonWriter writer;
  writer.string(text);
  return writer.take();
}

std::string encoded_number(double number) {
  JsonWriter writer;
  writer.number(number);
  return writer.take();
}

// The id is set after make so the expected texts can rely on 7.
Node sample_node() {
  Node node =
      Node::make(NodeLabel::Function, "total", "shop::app/models.py::Order.total", "app/models.py", 10, 12);
  node.id = 7;
  return node;
}

TEST(JsonWriterTest, EscapesExactlyTheListedBytes) {
  // Only the quote, the backslash and control bytes are escaped; the solidus and all bytes from
  // 0x7f upward pass through unchanged.
  EXPECT_EQ(encoded_string("a\tb\"c\\d"), R"("a\tb\"c\\d")");
  EXPECT_EQ(encoded_string("\b\f\n\r"), R"("\b\f\n\r")");
  EXPECT_EQ(encoded_string(std::string("\x00\x01\x1f", 3)), R"("\u0000\u0001\u001f")");
  // Solidus, DEL, e-acute, U+2028 and a 4-byte character stay raw.
  EXPECT_EQ(encoded_string("/\x7f\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80"),
            "\"/\x7f\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\"");
  EXPECT_EQ(encoded_string(""), "\"\"");
}

TEST(JsonWriterTest, EveryControlByteHasOneEscape) {
  for (int byte = 0; byte < 0x20; ++byte) {
    const std::string text = encoded_string(std::string(1, static_cast<char>(byte)));
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text[1], '\\') << byte;
    EXPECT_TRUE(text.size() == 4 || text.size() == 8) << byte;
  }
}

TEST(JsonWriterTest, WritesDoublesShortestWithAFractionPart) {
  // Integral values get ".0" appended, and other values use the fewest digits that round-trip; 0.1
  // + 0.2 needs 17. Fixed notation holds from 0.00001 up to 9999999999999998. From 1e16 upward and
  // at 1e-6 the exponent form appears, with a sign and at least two exponent digits.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.85, "0.85"},
      {0.95, "0.95"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.0001, "0.0001"},
      {123456789.0, "123456789.0"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1e-6, "1e-06"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(encoded_number(number), text) << number;
}

TEST(JsonWriterTest, NonFiniteNumbersAreNull) {
  // NaN and both infinities have no JSON form, so they are written as null.
  EXPECT_EQ(encoded_number(std::nan("")), "null");
  EXPECT_EQ(encoded_number(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(encoded_number(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriterTest, WritesNodes) {
  Node node = sample_node();
  // Fields come in a fixed order, and an empty property map is written as {}.
  EXPECT_EQ(
      encode_json(node),
      R"({"id":7,"label":"Function","name":"total","qualified_name":"shop::app/models.py::Order.total",)"
      R"("file_path":"app/models.py","line_start":10,"line_end":12,"properties":{}})");
  // Extreme integers must be written in full rather than through a double. A reset file_path
  // becomes null, and the quote inside a property value is escaped.
  node.id = std::numeric_limits<uint64_t>::max();
  node.label = NodeLabel::Project;
  node.file_path.reset();
  node.line_start = node.line_end = std::numeric_limits<uint32_t>::max();
  node.properties = {{"route_path", "/a\"b"}};
  EXPECT_EQ(encode_json(node),
            R"({"id":18446744073709551615,"label":"Project","name":"total",)"
            R"("qualified_name":"shop::app/models.py::Order.total","file_path":null,)"
            R"("line_start":4294967295,"line_end":4294967295,"properties":{"route_path":"/a\"b"}})");
}

TEST(JsonWriterTest, PropertyMapsWriteEveryPairOnce) {
  Node node = sample_node();
  node.properties = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  const std::string text = encode_json(node);
  // The iteration order of the map is not fixed. So the test checks that the tail has the length
  // of one ordering and that each pair occurs; together these rule out repeated or extra pairs.
  const std::string properties = text.substr(text.find("\"properties\":"));
  EXPECT_EQ(properties.size(), std::string(R"("properties":{"a":"1","b":"2","c":"3"}})").size());
  for (const char* pair : {R"("a":"1")", R"("b":"2")", R"("c":"3")"}) {
    EXPECT_NE(properties.find(pair), std::string::npos) << pair;
  }
}

TEST(JsonWriterTest, WritesEdgesWithOptionalConfidence) {
  // An absent confidence writes null; a present one goes through number formatting, so 1.0 keeps
  // its ".0" and NaN also becomes null.
  Edge edge{1, 2, EdgeType::ContainsFile, std::nullopt, {}};
  EXPECT_EQ(encode_json(edge),
            R"({"source_id":1,"target_id":2,"edge_type":"ContainsFile","confidence":null,"properties":{}})");
  edge.edge_type = EdgeType::Calls;
  edge.confidence = 1.0;
  EXPECT_EQ(encode_json(edge),
            R"({"source_id":1,"target_id":2,"edge_type":"Calls","confidence":1.0,"properties":{}})");
  edge.edge_type = EdgeType::DataFlows;
  edge.confidence = 0.85;
  EXPECT_EQ(encode_json(edge),
            R"({"source_id":1,"target_id":2,"edge_type":"DataFlows","confidence":0.85,"properties":{}})");
  edge.confidence = std::nan("");
  EXPECT_EQ(encode_json(edge),
            R"({"source_id":1,"target_id":2,"edge_type":"DataFlows","confidence":null,"properties":{}})");
}

TEST(JsonWriterTest, FanEntriesOmitAnAbsentBody) {
  const std::string node = encode_json(sample_node());
  std::vector<FanEntry> entries;
  // An absent edge is written as "edge":null, while an absent body leaves out the key entirely.
  // The empty body in the third entry is still written as "".
  entries.push_back(FanEntry{sample_node(), std::nullopt, 0, std::nullopt});
  entries.push_back(
      FanEntry{sample_node(), Edge{7, 7, EdgeType::CalledBy, 0.5, {}}, 1, "def f():\n\treturn 1"});
  entries.push_back(FanEntry{sample_node(), std::nullopt, 2, ""});
  EXPECT_EQ(
      encode_json(entries),
      R"([{"node":)" + node + R"(,"edge":null,"depth":0},)" + R"({"node":)" + node +
          R"(,"edge":{"source_id":7,"target_id":7,"edge_type":"CalledBy","confidence":0.5,"properties":{}},)"
          R"("depth":1,"body":"def f():\n\treturn 1"},)" +
          R"({"node":)" + node + R"(,"edge":null,"depth":2,"body":""}])");
}

TEST(JsonWriterTest, WritesSnippetsOrNull) {
  std::optional<Snippet> snippet;
  // An empty optional snippet is the bare literal null.
  EXPECT_EQ(encode_json(snippet), "null");
  snippet = Snippet{"shop::a.py::f", "a.py", 7, 15, "x = 1\ny = 2", "py"};
  EXPECT_EQ(encode_json(snippet),
            R"({"qualified_name":"shop::a.py::f","file_path":"a.py","line_start":7,"line_end":15,)"
            R"("content":"x = 1\ny = 2","language":"py"})");
}

TEST(JsonWriterTest, WritesCodeMatches) {
  CodeMatch match{"a.py", 3, "x", std::nullopt, 1.0};
  EXPECT_EQ(encode_json(match),
            R"({"file_path":"a.py","line":3,"content":"x","enclosing_function":null,"score":1.0})");
  match.enclosing_function = "f";
  // An infinite score becomes null like any other non-finite double.
  match.score = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(encode_json(match),
            R"({"file_path":"a.py","line":3,"content":"x","enclosing_function":"f","score":null})");
  EXPECT_EQ(encode_json(std::vector<CodeMatch>{}), "[]");
}

TEST(JsonWriterTest, WritesTheSmallResultRecords) {
  EXPECT_EQ(encode_json(IndexResult{"shop", 12, 34, std::numeric_limits<uint64_t>::max()}),
            R"({"project_name":"shop","node_count":12,"edge_count":34,"elapsed_ms":18446744073709551615})");
  EXPECT_EQ(encode_json(
                std::vector<ProjectEntry>{{"a", "/tmp/veltra/a.db", 1, 0}, {"b", "/tmp/veltra/b.db", 0, 2}}),
            R"([{"name":"a","db_path":"/tmp/veltra/a.db","node_count":1,"edge_count":0},)"
            R"({"name":"b","db_path":"/tmp/veltra/b.db","node_count":0,"edge_count":2}])");
  EXPECT_EQ(encode_json(GraphSchema{{"Class", "File"}, {"CALLS"}, 3, 1}),
            R"({"node_labels":["Class","File"],"edge_types":["CALLS"],"node_count":3,"edge_count":1})");
  EXPECT_EQ(encode_json(GraphSchema{}),
            R"({"node_labels":[],"edge_types":[],"node_count":0,"edge_count":0})");
  // A default IndexStatus writes its absent project name as null.
  EXPECT_EQ(encode_json(IndexStatus{}),
            R"({"indexed":false,"project_name":null,"node_count":0,"edge_count":0})");
  EXPECT_EQ(encode_json(IndexStatus{true, "shop", 5, 4}),
            R"({"indexed":true,"project_name":"shop","node_count":5,"edge_count":4})");
  EXPECT_EQ(encode_json(ArchitectureOverview{"shop", {"python"}, {"a.py", "b.py"}, {}, {"app"}, "1 file"}),
            R"({"project_name":"shop","languages":["python"],"top_files":["a.py","b.py"],"entry_points":[],)"
            R"("packages":["app"],"summary":"1 file"})");
  EXPECT_EQ(encode_json(std::vector<FileChange>{{"src/a.py", "added"}, {"b.py", "deleted"}}),
            R"([{"path":"src/a.py","change_type":"added"},{"path":"b.py","change_type":"deleted"}])");
  EXPECT_EQ(encode_json(std::vector<FileChange>{}), "[]");
  EXPECT_EQ(encode_json(EmptyObject{}), "{}");
}

TEST(JsonWriterTest, GrowsPastItsInitialBuffer) {
  // A single 10,000-byte name among 50 nodes pushes the output past the writer's initial buffer,
  // and the text must still come through whole.
  const std::string long_text(10000, 'x');
  std::vector<Node> nodes(50, sample_node());
  nodes[3].name = long_text;
  const std::string text = encode_json(nodes);
  EXPECT_NE(text.find("\"name\":\"" + long_text + "\""), std::string::npos);
  EXPECT_EQ(text.front(), '[');
  EXPECT_EQ(text.back(), ']');
}

TEST(JsonWriterTest, SeparatesNestedContainers) {
  JsonWriter writer;
  // The writer tracks per nesting level whether a comma is due. The first item of each container
  // gets none, and a key is followed by a colon instead of a comma.
  writer.begin_array();
  writer.begin_array();
  writer.end_array();
  writer.begin_object();
  writer.key("a");
  writer.begin_array();
  writer.unsigned_integer(1);
  writer.boolean(true);
  writer.end_array();
  writer.key("b");
  writer.begin_object();
  writer.end_object();
  writer.end_object();
  writer.null();
  writer.end_array();
  EXPECT_EQ(writer.take(), R"([[],{"a":[1,true],"b":{}},null])");
  // After take, the writer starts again from empty output, with no leading comma.
  writer.string("again");
  EXPECT_EQ(writer.take(), R"("again")");
}

}  // namespace
}  // namespace veltra
