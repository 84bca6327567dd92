// Route patterns: HTTP route registrations recognised in a decorator's source text (starting "@").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra {

struct RouteRecord {
  std::string method;  // upper case
  std::string path;
  bool operator==(const RouteRecord&) const = default;
};

std::vector<RouteRecord> find_call_routes(std::string_view decorator_text);
std::optional<RouteRecord> find_decorator_route(std::string_view decorator_text);

}  // namespace veltra
