/*
 * Turns Function and Method nodes into Route nodes joined by HANDLES edges. link_routes walks the
 * nodes once, recording each handler and any declared routes in a RouteList. Two later passes over
 * the recorded handlers try the naming convention and then file-system routing, each skipping
 * handlers the list already marks as routed. Nodes and edges are made only after all three passes,
 * because adding a node may move the node list that Handler's views point into.
 */
#include "enrich/routes.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/path_text.h"
#include "common/unicode_text.h"
#include "model/qualified_name.h"

namespace veltra {
namespace {

struct RouteEntry {
  std::string path;
  uint64_t handler;
  std::string method;
};

// Views into a node's strings, valid only until the graph gains a node.
struct Handler {
  uint64_t id;
  std::string_view name;
  std::string_view file_path;  // empty when the node has none
};

bool is_handler_label(NodeLabel label) { return label == NodeLabel::Function || label == NodeLabel::Method; }

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Keeps entries in the order added plus the ids of handlers holding at least one entry; that set
// is what lets an earlier source suppress later ones. A handler may hold several entries, one per
// declared method.
class RouteList {
 public:
  void add(std::string path, uint64_t handler, std::string method) {
    routed_.insert(handler);
    entries_.push_back({std::move(path), handler, std::move(method)});
  }
  bool routed(uint64_t handler) const { return routed_.contains(handler); }
  // Rvalue-qualified: meant to be called once, handing the entries over.
  std::vector<RouteEntry> take() && { return std::move(entries_); }

 private:
  std::vector<RouteEntry> entries_;
  std::unordered_set<uint64_t> routed_;
};

void add_declared_routes(const Node& node, RouteList& routes) {
  const auto declared_path = node.properties.find("route_path");
  if (declared_path == node.properties.end()) return;
  const auto declared_methods = node.properties.find("route_method");
  const std::string_view methods =
      declared_methods == node.properties.end() ? std::string_view("GET") : declared_methods->second;
  size_t start = 0;
  // Using <= processes the piece after the last comma, or the whole text when there is none. Empty
  // pieces ("GET,,POST", a trailing comma) are skipped, so "GET, POST" yields GET and POST.
  while (start <= methods.size()) {
    size_t comma = methods.find(',', start);
    if (comma == std::string_view::npos) comma = methods.size();
    const std::string_view method = trim_white_space(methods.substr(start, comma - start));
    // When every piece is empty, as with route_method "", nothing is added and a later source may
    // still route the handler.
    if (!method.empty()) routes.add(declared_path->second, node.id, std::string(method));
    start = comma + 1;
  }
}

void add_naming_convention_route(const Handler& handler, RouteList& routes) {
  static constexpr std::array<std::string_view, 4> kRouterFileMarks = {"route", "controller", "handler",
                                                                       "view"};
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPrefixes = {{
      {"get_", "GET"},
      {"post_", "POST"},
      {"put_", "PUT"},
      {"delete_", "DELETE"},
      {"patch_", "PATCH"},
  }};
  // Plain case-sensitive substring test on the whole path, directories included: "src/views/a.py"
  // matches "view".
  if (std::ranges::none_of(kRouterFileMarks,
                           [&](std::string_view mark) { return contains(handler.file_path, mark); })) {
    return;
  }
  // At most one prefix can match. get_users_list gives "/users/list"; a bare "get_" gives "/".
  for (const auto& [prefix, method] : kPrefixes) {
    if (!handler.name.starts_with(prefix)) continue;
    std::string path = "/";
    path += handler.name.substr(prefix.size());
    for (char& c : path) {
      if (c == '_') c = '/';
    }
    routes.add(std::move(path), handler.id, std::string(method));
    return;
  }
}

// One directory name of a file-system route, or nothing for a name that adds no path segment.
std::optional<std::string> route_segment(std::string_view segment) {
  if (segment.empty()) return std::nullopt;
  if (segment.starts_with("(") && segment.ends_with(")")) return std::nullopt;  // a route group
  std::string mapped;
  // "[...slug]" gives "*slug" and "[...]" gives "*"; "[id]" falls to the next branch and gives
  // ":id".
  if (segment.size() > 3 && segment.starts_with("[...") && segment.ends_with("]")) {
    mapped.push_back('*');
    mapped.append(segment.substr(4, segment.size() - 5));
  } else if (segment.starts_with("[") && segment.ends_with("]")) {
    mapped.push_back(':');
    mapped.append(segment.substr(1, segment.size() - 2));
  } else {
    mapped.assign(segment);
  }
  return mapped;
}

// The route path of a file in directory `directory`: the framework's root prefix removed (a plain
// text prefix, so "application" loses "app" as well), dynamic segments rewritten, groups dropped.
std::string file_system_route_path(std::string_view directory) {
  // Only the first matching prefix is removed, so "src/app" must be tested before "app".
  for (const std::string_view prefix : {"src/app", "app", "src/routes", "pages/api"}) {
    if (directory.starts_with(prefix)) {
      directory.remove_prefix(prefix.size());
      break;
    }
  }
  std::string path;
  size_t start = 0;
  // Example: "src/app/api/[id]" leaves "/api/[id]"; the empty first segment is dropped, giving
  // "/api/:id". A bare "src/app" leaves nothing, hence "/".
  while (start <= directory.size()) {
    size_t slash = directory.find('/', start);
    if (slash == std::string_view::npos) slash = directory.size();
    if (std::optional<std::string> segment = route_segment(directory.substr(start, slash - start))) {
      path += '/';
      path += *segment;
    }
    start = slash + 1;
  }
  return path.empty() ? "/" : path;
}

void add_file_system_route(const Handler& handler, RouteList& routes) {
  static constexpr std::array<std::string_view, 8> kRouteFileSuffixes = {
      "/route.ts",   "/route.js",   "/route.tsx",       "/route.jsx",
      "/+server.ts", "/+server.js", "/+page.server.ts", "/+page.server.js"};
  static constexpr std::array<std::string_view, 7> kMethods = {"GET",   "POST", "PUT",    "DELETE",
                                                               "PATCH", "HEAD", "OPTIONS"};
  if (std::ranges::none_of(kRouteFileSuffixes,
                           [&](std::string_view suffix) { return handler.file_path.ends_with(suffix); })) {
    return;
  }
  // Upper-casing lets "get" or "Get" count; the stored method is the upper-case form.
  std::string method = to_upper_unicode(handler.name);
  if (std::ranges::find(kMethods, method) == kMethods.end()) return;
  const std::string_view directory = parent_folder(handler.file_path);
  routes.add(file_system_route_path(directory), handler.id, std::move(method));
}

}  // namespace

void link_routes(CodeGraph& graph) {
  std::vector<Handler> handlers;
  RouteList routes;
  for (const Node& node : graph.nodes()) {
    if (!is_handler_label(node.label)) continue;
    // An absent path becomes empty, which matches no file mark and no route suffix.
    handlers.push_back({node.id, node.name, node.file_path ? std::string_view(*node.file_path) : ""});
    add_declared_routes(node, routes);
  }
  for (const Handler& handler : handlers) {
    // Every node's declared routes are recorded before any convention is tried, so node order
    // never decides priority.
    if (!routes.routed(handler.id)) add_naming_convention_route(handler, routes);
  }
  for (const Handler& handler : handlers) {
    if (!routes.routed(handler.id)) add_file_system_route(handler, routes);
  }
  // Adding Route nodes may move the node list, so the handler views end here.
  handlers.clear();

  for (RouteEntry& entry : std::move(routes).take()) {
    std::string qualified_name = route_qualified_name(entry.method, entry.path);
    const uint64_t route_id = graph.add_node(
        Node::make(NodeLabel::Route, std::move(entry.path), std::move(qualified_name), std::nullopt, 0, 0));
    // The method travels on the edge too, since one handler may serve several methods.
    graph.add_edge(
        Edge{entry.handler, route_id, EdgeType::Handles, std::nullopt, {{"method", entry.method}}});
  }
}

}  // namespace veltra
