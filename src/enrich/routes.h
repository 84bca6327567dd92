// HTTP routes: Route nodes ("route:{method}:{path}", shared by every handler of the same method and
// path), each joined to the function or method serving it by a HANDLES edge whose single property
// `method` is the route's method. Routes come from three sources, in this priority:
//   1. declared routes: the route_path / route_method properties set by the pipeline from
//      decorators and router calls (route_method absent means GET; several methods are joined by
//      ',' and each is trimmed of white space but kept as written);
//   2. naming convention: get_/post_/put_/delete_/patch_ functions in files whose path mentions
//      route, controller, handler or view (get_users_list -> GET /users/list);
//   3. file-system routing: a function named after an HTTP method in route.ts, +server.ts and
//      similar files, the path coming from the file's directory (src/app/api/users/route.ts -> /api/users).
// A function routed by an earlier source is not routed by a later one.
#pragma once

#include "graph/code_graph.h"

namespace veltra {

void link_routes(CodeGraph& graph);

}  // namespace veltra
