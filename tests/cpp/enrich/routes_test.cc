/*
 * Checks that link_routes turns definition nodes into shared Route nodes joined to their handlers
 * by HANDLES edges, and checks the order it adds them in. Routes come from three sources: declared
 * route properties, handler names with an HTTP-verb prefix in route-like files, and handlers
 * exported from file-system route files. routes_of reads the edges back as Route values and
 * asserts the fixed shape of each Route node at the same time. The inferred cases go through
 * expect_inferred, which builds a fresh graph with one definition for each case, so the cases
 * cannot affect each other.
 */
#include "enrich/routes.h"

#include <gtest/gtest.h>

#include "enrich/graph_fixtures.h"

namespace veltra {
namespace {

using testing::add_definition;

// One HANDLES edge, reduced to what the expectations compare; the defaulted == lets EXPECT_EQ
// compare whole vectors of them.
struct Route {
  std::string qualified_name;
  uint64_t handler;
  std::string method;  // the HANDLES edge's property
  bool operator==(const Route&) const = default;
};

// gtest finds this overload by argument-dependent lookup and uses it to print mismatching Routes
// as "handler -> qualified name [method]".
void PrintTo(const Route& route, std::ostream* out) {
  *out << route.handler << " -> " << route.qualified_name << " [" << route.method << "]";
}

// Every HANDLES edge, in edge order, with its Route node checked for the fixed shape.
std::vector<Route> routes_of(const CodeGraph& graph) {
  std::vector<Route> routes;
  for (const Edge& edge : graph.edges()) {
    if (edge.edge_type != EdgeType::Handles) continue;
    // The edge target must resolve to a node; on a dangling id the failure is recorded and the
    // edge is skipped rather than dereferenced.
    const Node* route = graph.node_by_id(edge.target_id);
    EXPECT_NE(route, nullptr);
    if (route == nullptr) continue;
    EXPECT_EQ(route->label, NodeLabel::Route);
    // The route key joins the edge's method and the route node's name, so method GET and name "/a"
    // must give "route:GET:/a"; at() throws if the edge has no "method" property.
    EXPECT_EQ(route->qualified_name, "route:" + edge.properties.at("method") + ":" + route->name);
    EXPECT_EQ(route->file_path, std::nullopt);
    EXPECT_EQ(route->line_start, 0u);
    EXPECT_EQ(route->line_end, 0u);
    EXPECT_TRUE(route->properties.empty());
    // The method is the edge's only property, and a route edge carries no confidence.
    EXPECT_EQ(edge.properties.size(), 1u);
    EXPECT_EQ(edge.confidence, std::nullopt);
    routes.push_back({route->qualified_name, edge.source_id, edge.properties.at("method")});
  }
  return routes;
}

// route_path is always set, and route_method only when given, so leaving methods out exercises the
// default method.
PropertyMap declared(std::string path, std::optional<std::string> methods = std::nullopt) {
  PropertyMap properties{{"route_path", std::move(path)}};
  if (methods) properties.emplace("route_method", std::move(*methods));
  return properties;
}

TEST(LinkRoutesTest, DeclaredRouteWithoutMethodIsGet) {
  CodeGraph graph("shop");
  const uint64_t handler = add_definition(graph, "health", "app.py", NodeLabel::Function, declared("/a"));
  link_routes(graph);
  EXPECT_EQ(routes_of(graph), (std::vector<Route>{{"route:GET:/a", handler, "GET"}}));
  EXPECT_EQ(graph.find_node("route:GET:/a")->name, "/a");
}

// The list is split on commas, each piece is trimmed of white space (including non-ASCII white
// space), and empty pieces are dropped; case is kept, so " get " becomes the method "get", not
// "GET".
TEST(LinkRoutesTest, DeclaredMethodsAreSplitAndTrimmedButNotUpperCased) {
  CodeGraph graph("shop");
  // U+00A0 and U+3000 are Unicode white space as well.
  const uint64_t handler = add_definition(graph, "items", "app.py", NodeLabel::Method,
                                          declared("/a", " get , ,POST,\u00a0PUT\u3000,"));
  link_routes(graph);
  EXPECT_EQ(routes_of(graph), (std::vector<Route>{{"route:get:/a", handler, "get"},
                                                  {"route:POST:/a", handler, "POST"},
                                                  {"route:PUT:/a", handler, "PUT"}}));
}

// The second handler declares no method and so defaults to GET, giving the same key as the first;
// each handler gets its own edge, but both edges point at a single Route node.
TEST(LinkRoutesTest, SameMethodAndPathShareOneRouteNode) {
  CodeGraph graph("shop");
  const uint64_t first =
      add_definition(graph, "health", "a.py", NodeLabel::Function, declared("/health", "GET"));
  const uint64_t second = add_definition(graph, "ping", "b.py", NodeLabel::Function, declared("/health"));
  link_routes(graph);
  EXPECT_EQ(routes_of(graph),
            (std::vector<Route>{{"route:GET:/health", first, "GET"}, {"route:GET:/health", second, "GET"}}));
  size_t route_nodes = 0;
  for (const Node& node : graph.nodes()) route_nodes += node.label == NodeLabel::Route;
  EXPECT_EQ(route_nodes, 1u);
}

// Without properties, get_user in a controllers file would match the naming convention and GET in
// route.ts would match the file-system rule; the declared paths replace both.
TEST(LinkRoutesTest, DeclaredRouteWinsOverConventionAndLocation) {
  CodeGraph graph("shop");
  const uint64_t by_name = add_definition(graph, "get_user", "src/controllers/users.py", NodeLabel::Function,
                                          declared("/declared", "POST"));
  const uint64_t by_file =
      add_definition(graph, "GET", "src/app/api/route.ts", NodeLabel::Function, declared("/other"));
  link_routes(graph);
  EXPECT_EQ(routes_of(graph), (std::vector<Route>{{"route:POST:/declared", by_name, "POST"},
                                                  {"route:GET:/other", by_file, "GET"}}));
}

// One inferred-route case; empty strings stand for no file path and for no expected route.
struct InferredCase {
  const char* name;
  const char* file_path;  // "" for none
  const char* expected;   // qualified name of the Route, "" for none
};

void expect_inferred(const InferredCase& c) {
  CodeGraph graph("shop");
  const uint64_t handler = add_definition(graph, c.name, c.file_path);
  link_routes(graph);
  std::vector<Route> expected;
  // An empty expectation means the definition must produce no HANDLES edge at all.
  if (*c.expected != '\0') {
    const std::string qualified_name = c.expected;
    // Expected names start with "route:", which is six characters, so the method runs from index 6
    // to the next colon: "route:POST:/order" has its colon at 10, giving substr(6, 4) = "POST".
    const size_t colon = qualified_name.find(':', 6);
    expected.push_back({qualified_name, handler, qualified_name.substr(6, colon - 6)});
  }
  EXPECT_EQ(routes_of(graph), expected) << c.name << " in " << c.file_path;
}

// A lower-case verb prefix ending in '_' maps to the method, and each later '_' becomes '/':
// "get_post__comments" gives "/post//comments", with nothing collapsed. The rule applies only in
// files whose path carries one of the shown marks, such as "routes", "controllers", "handlers" or
// "view".
TEST(LinkRoutesTest, NamingConvention) {
  const InferredCase cases[] = {
      {"get_user", "src/controllers/users.py", "route:GET:/user"},
      {"get_user", "src/models/users.py", ""},
      {"get_user", "routes.py", "route:GET:/user"},
      {"get_user", "reviewer.py", "route:GET:/user"},  // contains "view"
      {"post_order", "api/handlers.py", "route:POST:/order"},
      {"put_item", "routes.py", "route:PUT:/item"},
      {"patch_item", "routes.py", "route:PATCH:/item"},
      {"get_users_list", "routes.py", "route:GET:/users/list"},
      {"get_post__comments", "routes.py", "route:GET:/post//comments"},
      {"delete_", "routes.py", "route:DELETE:/"},
      {"get_", "routes.py", "route:GET:/"},
      {"getUser", "routes.py", ""},
      {"get", "routes.py", ""},
      {"post", "routes.py", ""},
      {"Get_user", "routes.py", ""},
      {"get_user", "src/Routes.py", ""},  // the file marks are case-sensitive
      {"get_user", "", ""},
  };
  for (const InferredCase& c : cases) expect_inferred(c);
}

// The upper-cased handler name must be an HTTP method, and the file must be one of the shown route
// file names. The directory part is then rewritten: leading "src/app", "app", "src/routes" or
// "pages/api" text is removed, "(group)" segments and empty segments are dropped, "[x]" becomes
// ":x", and "[...x]" becomes "*x".
TEST(LinkRoutesTest, FileSystemRoutes) {
  const InferredCase cases[] = {
      {"GET", "src/app/api/users/route.ts", "route:GET:/api/users"},
      {"POST", "src/routes/blog/[slug]/+page.server.ts", "route:POST:/blog/:slug"},
      {"delete", "app/(shop)/cart/route.js", "route:DELETE:/cart"},
      {"GET", "src/routes/files/[...rest]/+server.ts", "route:GET:/files/*rest"},
      {"GET", "src/routes/+server.ts", "route:GET:/"},
      {"GET", "app/route.ts", "route:GET:/"},
      {"format_user", "app/route.ts", ""},
      {"GET", "route.ts", ""},  // no directory part: every suffix begins with '/'
      {"all", "api/route.ts", ""},
      {"options", "api/route.tsx", "route:OPTIONS:/api"},
      {"Head", "site/+page.server.js", "route:HEAD:/site"},
      {"PATCH", "pages/api/items/[id]/route.jsx", "route:PATCH:/items/:id"},
      {"PUT", "application/x/+server.js", "route:PUT:/lication/x"},  // plain text prefixes
      {"GET", "a//b/[...]/route.ts", "route:GET:/a/b/*"},
      {"GET", "site/+page.ts", ""},
      {"poſt", "x/route.ts", "route:POST:/x"},  // full Unicode upper-casing: long s becomes S
  };
  for (const InferredCase& c : cases) expect_inferred(c);
}

// Routes from declarations come first, then naming-convention routes, then file-system routes,
// even though the declared handler is the last node added.
TEST(LinkRoutesTest, RoutesFollowNodeOrderAndSourcePriority) {
  CodeGraph graph("shop");
  const uint64_t by_file = add_definition(graph, "GET", "src/app/users/route.ts");
  const uint64_t by_name = add_definition(graph, "get_orders", "src/routes/orders.py");
  add_definition(graph, "helper", "src/routes/orders.py");
  const uint64_t declared_late =
      add_definition(graph, "list", "src/api.py", NodeLabel::Method, declared("/list", "GET,POST"));
  link_routes(graph);
  EXPECT_EQ(routes_of(graph), (std::vector<Route>{{"route:GET:/list", declared_late, "GET"},
                                                  {"route:POST:/list", declared_late, "POST"},
                                                  {"route:GET:/orders", by_name, "GET"},
                                                  {"route:GET:/users", by_file, "GET"}}));
  // Route nodes come after every existing node.
  EXPECT_EQ(graph.find_node("route:GET:/list")->id, 5u);
}

}  // namespace
}  // namespace veltra
