// veltra._engine.export: a project's graph, or the part of it around one node, as one JSON document.
//
//   export(db_path, level="file", edge_types=None, around=None, depth=2) -> str
//
// `level` is "file" or "definition"; `edge_types` a list of upper-case type names ("CALLS"), None or
// empty for every type; `around` a qualified or plain name (query/graph_export.h says how it resolves
// and what each level holds). The answer, keys in this order:
//   {"nodes":[{"id","label","name","qualified_name","file_path","definitions"}],
//    "edges":[{"source","target","type","count"}]}
// with "label" the node label's name, "file_path" null for nodes without one, "type" the edge type's
// upper-case name. An unknown level or edge type raises ValueError. The interpreter lock is released
// while the store is read and the text written.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace veltra::frame {

std::span<PyMethodDef> export_functions();

}  // namespace veltra::frame
