/*
 * Implements veltra._engine.export: it matches and converts the five arguments, maps the level and
 * edge-type names into ExportOptions, then, with the interpreter lock released, opens the store
 * and lets export_graph stream nodes and edges into a JsonExport sink whose text becomes the
 * returned str. JsonExport writes the nodes array first and switches to the edges array on the
 * first edge or at take(), which closes the document.
 */
#include "engine_export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "answers.h"
#include "arguments.h"
#include "errors.h"
#include "function_table.h"
#include "interpreter_lock.h"
#include "json_writer.h"
#include "query/graph_export.h"
#include "store/graph_store.h"

namespace veltra::frame {
namespace {

constexpr uint32_t kDefaultDepth = 2;

// Writes the answer as it streams in: every node, then every edge.
class JsonExport final : public ExportSink {
 public:
  // The object and the nodes array are opened here, so every node must come before the first edge;
  // a node after an edge would be written into the edges array.
  JsonExport() {
    writer_.begin_object();
    writer_.key("nodes");
    writer_.begin_array();
  }

  void node(const ExportNode& node) override {
    writer_.begin_object();
    write_node_identity(writer_, node);
    writer_.key("definitions");
    writer_.unsigned_integer(node.definitions);
    writer_.end_object();
  }

  void edge(const ExportEdge& edge) override {
    begin_edges();
    writer_.begin_object();
    writer_.key("source");
    writer_.unsigned_integer(edge.source);
    writer_.key("target");
    writer_.unsigned_integer(edge.target);
    writer_.key("type");
    writer_.string(edge_store_name(edge.type));
    writer_.key("count");
    writer_.unsigned_integer(edge.count);
    writer_.end_object();
  }

  std::string take() {
    // Calling begin_edges here yields an empty edges array when no edge arrived, e.g.
    // {"nodes":[],"edges":[]} for an empty export.
    begin_edges();
    writer_.end_array();
    writer_.end_object();
    return writer_.take();
  }

 private:
  void begin_edges() {
    if (in_edges_) return;
    writer_.end_array();
    writer_.key("edges");
    writer_.begin_array();
    in_edges_ = true;
  }

  JsonWriter writer_;
  bool in_edges_ = false;
};

constexpr const char* export_parameters[] = {"db_path", "level", "edge_types", "around", "depth"};
// Only db_path is required; the other four keep the defaults set below when absent.
constexpr Signature export_signature{"export", export_parameters, 1};

PyObject* export_frame(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(export_signature, args, nargs, kwnames);
    std::string db_path;
    std::string level = "file";
    std::vector<std::string> edge_types;
    ExportOptions options;
    options.depth = kDefaultDepth;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, level)) return nullptr;
    PyObject* const given_types = arguments.object(2);
    // None and absence both leave edge_types empty, so no bit is set in options.edge_types.
    if (given_types != nullptr && given_types != Py_None && !arguments.texts(2, edge_types)) return nullptr;
    // depth uses count, not optional_count, so depth=None raises TypeError while an absent depth
    // keeps kDefaultDepth.
    if (!arguments.optional_text(3, options.around) || !arguments.count(4, options.depth)) return nullptr;

    if (level == "file") {
      options.level = ExportLevel::File;
    } else if (level == "definition") {
      options.level = ExportLevel::Definition;
    } else {
      return raise_with_text(PyExc_ValueError,
                             "level must be \"file\" or \"definition\", not \"" + level + "\"");
    }
    // Names are checked before the store is opened, so a bad level or edge type raises ValueError
    // without touching the database; a repeated name sets the same bit again.
    for (const std::string& name : edge_types) {
      const std::optional<EdgeType> type = edge_type_from_store_name(name);
      if (!type) return raise_with_text(PyExc_ValueError, "unknown edge type \"" + name + "\"");
      options.edge_types.set(static_cast<size_t>(*type));
    }

    // With the lock released, the lambdas work only on C++ values captured by reference; the store
    // is opened, exported and closed inside on_store.
    return text_result_answer<LockPolicy::Released>([&] {
      return on_store(db_path, [&](GraphStore& store) -> Result<std::string> {
        JsonExport answer;
        Result<void> exported = veltra::export_graph(store, options, answer);
        if (!exported.ok()) return std::move(exported).error();
        return answer.take();
      });
    });
  });
}

PyMethodDef functions[] = {
    entry("export", export_frame,
          VELTRA_DOC("export(db_path, level=\"file\", edge_types=None, around=None, depth=2)")),
};

}  // namespace

std::span<PyMethodDef> export_functions() { return functions; }

}  // namespace veltra::frame
