/*
 * Recognises HTTP route registrations in a decorator's text with five RE2 patterns, built once in
 * a shared instance. find_call_routes first tries a method call such as .get("/x"), then
 * .route("/x") with an optional methods list. find_decorator_route matches a method decorator such
 * as @Get("x"). Each match becomes a RouteRecord with its method upper-cased.
 */
#include "extract/route_patterns.h"

#include <re2/re2.h>

#include "common/unicode_text.h"

namespace veltra {
namespace {

// The five patterns, compiled on first use and then only searched, so any number of threads may
// share them. \s and \w carry their Unicode meanings (see with_unicode_classes).
struct RoutePatterns {
  RE2 method_call{
      with_unicode_classes(R"(\.(?i)(get|post|put|delete|patch|head|options|all)\s*\(\s*["']([^"']+)["'])")};
  RE2 route_call{with_unicode_classes(R"(\.route\s*\(\s*["']([^"']+)["'])")};
  RE2 methods_list{with_unicode_classes(R"(methods\s*=\s*\[([^\]]+)\])")};
  RE2 quoted_word{with_unicode_classes(R"(["'](\w+)["'])")};
  RE2 method_decorator{with_unicode_classes(
      R"(@(?i)(Get|Post|Put|Delete|Patch|Head|Options|All)\s*\(\s*(?:["']([^"']*?)["'])?\s*\))")};
};

const RoutePatterns& route_patterns() {
  static const RoutePatterns patterns;
  return patterns;
}

std::string_view view_of(re2::StringPiece piece) { return std::string_view(piece.data(), piece.size()); }

RouteRecord route(re2::StringPiece method, std::string path) {
  return RouteRecord{to_upper_unicode(view_of(method)), std::move(path)};
}

}  // namespace

std::vector<RouteRecord> find_call_routes(std::string_view decorator_text) {
  const RoutePatterns& patterns = route_patterns();
  const re2::StringPiece text(decorator_text.data(), decorator_text.size());
  std::vector<RouteRecord> routes;

  re2::StringPiece method;
  re2::StringPiece path;
  // A method call wins outright: "@app.post('/u')" yields one POST /u route, and the .route
  // pattern is never tried.
  if (RE2::PartialMatch(text, patterns.method_call, &method, &path)) {
    routes.push_back(route(method, std::string(view_of(path))));
    return routes;
  }
  if (!RE2::PartialMatch(text, patterns.route_call, &path)) return routes;

  re2::StringPiece methods;
  // A .route registration without a methods=[...] list defaults to GET.
  if (!RE2::PartialMatch(text, patterns.methods_list, &methods)) {
    routes.push_back(RouteRecord{"GET", std::string(view_of(path))});
    return routes;
  }
  re2::StringPiece word;
  // FindAndConsume advances methods past each quoted word, so "methods=['GET', 'post']" yields GET
  // and POST for the same path.
  while (RE2::FindAndConsume(&methods, patterns.quoted_word, &word)) {
    routes.push_back(route(word, std::string(view_of(path))));
  }
  return routes;
}

std::optional<RouteRecord> find_decorator_route(std::string_view decorator_text) {
  const re2::StringPiece text(decorator_text.data(), decorator_text.size());
  re2::StringPiece method;
  re2::StringPiece path;
  if (!RE2::PartialMatch(text, route_patterns().method_decorator, &method, &path)) return std::nullopt;
  // The quoted path is optional, so "@Get()" and "@Get('')" both leave it empty, and the route
  // falls back to "/".
  return route(method, path.empty() ? std::string("/") : std::string(view_of(path)));
}

}  // namespace veltra
