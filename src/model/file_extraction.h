// FileExtraction: what the syntax walk finds in one file, each list in walk order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/node.h"

namespace veltra {

struct DefinitionRecord {
  std::string name;
  std::string qualified_name;
  uint32_t line_start = 0;
  uint32_t line_end = 0;
  NodeLabel label = NodeLabel::Function;  // Function, Method, Class, Interface or Enum
};

struct CallRecord {
  std::string callee;                 // text after the callee expression's last '.'
  std::optional<std::string> caller;  // innermost enclosing definition; none at file level
};

struct ImportRecord {
  std::string text;                // whole statement (plain import) or module_name (from-import)
  std::vector<std::string> names;  // from-import names; empty for a plain import
};

struct RouteCandidate {
  std::string handler_qn;    // decorated function; empty for a candidate found in a call
  std::string handler_name;  // handler argument text of a call; empty for a decorator
  std::string route_path;
  std::string route_method;  // upper case
};

struct FileExtraction {
  std::vector<DefinitionRecord> definitions;
  std::vector<CallRecord> calls;
  std::vector<ImportRecord> imports;
  std::vector<RouteCandidate> route_candidates;
};

}  // namespace veltra
