// Qualified names: the key that names each node of a project's graph uniquely.
//   Project      "{project}"
//   Folder       "{project}::__folder__::{folder}"        folder: repository-relative, '/'-separated
//   File         "{project}::{rel_path}::__file__"
//   definition   "{project}::{rel_path}::{outer}.{inner}"  the enclosing definitions joined by '.'
//   Route        "route:{method}:{path}"
// Every name is assembled here; nothing else joins the parts.
#pragma once

#include <string>
#include <string_view>

namespace veltra {

// "{project}::{rel_path}": the scope of the file's top-level definitions, and the byte prefix of
// every name defined in that file.
std::string module_qualified_name(std::string_view project, std::string_view rel_path);
std::string file_qualified_name(std::string_view project, std::string_view rel_path);
std::string folder_qualified_name(std::string_view project, std::string_view folder);
std::string route_qualified_name(std::string_view method, std::string_view path);

// Extends `scope` (a module's qualified name when `scope_is_module`, else a definition's) to the
// qualified name of the definition `name` inside it.
void append_definition_name(std::string& scope, std::string_view name, bool scope_is_module);

}  // namespace veltra
