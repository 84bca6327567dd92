/*
 * Builds the qualified-name strings for modules, files, folders, routes and nested definitions by
 * appending parts joined with "::", or with "." between nested definitions. Each function returns
 * a new string, except append_definition_name, which extends its `scope` argument in place.
 */
#include "model/qualified_name.h"

namespace veltra {
namespace {

constexpr std::string_view kSeparator = "::";

}  // namespace

std::string module_qualified_name(std::string_view project, std::string_view rel_path) {
  std::string name;
  name.reserve(project.size() + kSeparator.size() + rel_path.size());
  name.append(project).append(kSeparator).append(rel_path);
  return name;
}

std::string file_qualified_name(std::string_view project, std::string_view rel_path) {
  std::string name = module_qualified_name(project, rel_path);
  name.append(kSeparator).append("__file__");
  return name;
}

std::string folder_qualified_name(std::string_view project, std::string_view folder) {
  std::string name(project);
  name.append(kSeparator).append("__folder__").append(kSeparator).append(folder);
  return name;
}

std::string route_qualified_name(std::string_view method, std::string_view path) {
  std::string name = "route:";
  name.append(method).append(":").append(path);
  return name;
}

// For example, scope "p::a.py" with "f" and scope_is_module true becomes "p::a.py::f"; appending
// "g" to that with scope_is_module false gives "p::a.py::f.g".
void append_definition_name(std::string& scope, std::string_view name, bool scope_is_module) {
  if (scope_is_module) {
    scope.append(kSeparator);
  } else {
    scope.push_back('.');
  }
  scope.append(name);
}

}  // namespace veltra
