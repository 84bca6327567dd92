// Each frame: match and convert the arguments (arguments.h), apply the defaults, run one core
// operation (opening the project's database first where the operation works on one), and answer
// with the JSON text of its value (answers.h). veltra_py's frames hold the interpreter lock
// throughout; veltra._engine's run the same frames with the lock released while the engine works.
#include "functions.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "answers.h"
#include "arguments.h"
#include "errors.h"
#include "function_table.h"
#include "index/extraction_cache.h"
#include "index/index_request.h"
#include "interpreter_lock.h"
#include "json_writer.h"
#include "query/architecture.h"
#include "query/change_detection.h"
#include "query/node_search.h"
#include "query/projects.h"
#include "query/snippet.h"
#include "query/traversal.h"
#include "store/graph_store.h"

namespace veltra::frame {
namespace {

// Defaults for parameters the caller may leave out: trace_path's max_depth, the depth of both fan
// frames, get_snippet's context_lines and the direction of both fan frames.
constexpr uint32_t kDefaultMaxDepth = 5;
constexpr uint32_t kDefaultFanDepth = 3;
constexpr uint32_t kDefaultContextLines = 3;
constexpr const char* kDefaultDirection = "both";

// Parameter names in positional order: each frame reads argument i through index i of this array,
// so reordering or inserting a name means renumbering every arguments.text/count/flag call of that
// frame and its text signature below.
constexpr const char* index_repository_parameters[] = {"path", "mode"};
// The 1 matches the one leading parameter that the text signature lists without a default (path);
// the other signatures follow the same pattern, e.g. trace_path's 3 for db_path, from_qn and
// to_qn.
constexpr Signature index_repository_signature{"index_repository", index_repository_parameters, 1};

constexpr const char* search_nodes_parameters[] = {
    "db_path",     "query", "label", "limit", "name_pattern", "max_degree", "exclude_entry_points",
    "relationship"};
constexpr Signature search_nodes_signature{"search_nodes", search_nodes_parameters, 2};
// search_nodes takes the most parameters of any function: the argument slots must hold them all.
static_assert(std::size(search_nodes_parameters) <= kMaxParameters);

// Only max_depth may be omitted; the first three parameters are required.
constexpr const char* trace_path_parameters[] = {"db_path", "from_qn", "to_qn", "max_depth"};
constexpr Signature trace_path_signature{"trace_path", trace_path_parameters, 3};

constexpr const char* trace_fan_parameters[] = {"db_path", "function_name", "direction", "depth"};
constexpr Signature trace_fan_signature{"trace_fan", trace_fan_parameters, 2};

constexpr const char* trace_fan_with_body_parameters[] = {"db_path",   "function_name", "repo_path",
                                                          "direction", "depth",         "include_body"};
constexpr Signature trace_fan_with_body_signature{"trace_fan_with_body", trace_fan_with_body_parameters, 3};

constexpr const char* get_snippet_parameters[] = {"db_path", "qualified_name", "repo_path", "context_lines"};
constexpr Signature get_snippet_signature{"get_snippet", get_snippet_parameters, 3};

constexpr const char* get_architecture_parameters[] = {"db_path", "project"};
constexpr Signature get_architecture_signature{"get_architecture", get_architecture_parameters, 2};

constexpr const char* search_code_parameters[] = {"db_path", "repo_path", "pattern", "limit"};
constexpr Signature search_code_signature{"search_code", search_code_parameters, 3};

constexpr const char* detect_changes_parameters[] = {"db_path", "repo_path"};
constexpr Signature detect_changes_signature{"detect_changes", detect_changes_parameters, 2};

// One parameter list serves the three frames that take only the database path.
constexpr const char* db_path_parameter[] = {"db_path"};
constexpr Signature index_status_signature{"index_status", db_path_parameter, 1};
constexpr Signature delete_project_signature{"delete_project", db_path_parameter, 1};
constexpr Signature get_graph_schema_signature{"get_graph_schema", db_path_parameter, 1};

// list_projects takes a cache directory rather than a database path, and its frame opens no store.
constexpr const char* list_projects_parameters[] = {"cache_dir"};
constexpr Signature list_projects_signature{"list_projects", list_projects_parameters, 1};

constexpr const char* manage_adr_parameters[] = {"db_path", "action", "args"};
constexpr Signature manage_adr_signature{"manage_adr", manage_adr_parameters, 3};

// Not templated on LockPolicy: this frame appears only in veltra_py's table, and no run_engine
// wraps the indexing call, so it runs with the interpreter lock held.
PyObject* index_repository(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(index_repository_signature, args, nargs, kwnames);
    std::string path;
    // mode starts as "full", the default shown in the text signature; only the exact text "fast"
    // selects fast indexing, and every other text indexes fully.
    std::string mode = "full";
    // The || chain stops at the first argument that fails, and returning nullptr follows guarded's
    // contract of a nullptr with a Python error already set.
    if (!arguments.ok() || !arguments.text(0, path) || !arguments.text(1, mode)) return nullptr;
    return json_answer(veltra::index_repository(path, mode == "fast"));
  });
}

// Templated on LockPolicy so that one body serves both tables: Held in veltra_py's and Released in
// veltra._engine's, with the policy passed on to answer_on_store.
template <LockPolicy policy>
PyObject* search_nodes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(search_nodes_signature, args, nargs, kwnames);
    std::string db_path;
    SearchParams params;
    // label is read as plain text first and mapped to a label only after every argument has been
    // converted.
    std::optional<std::string> label;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, params.query) ||
        !arguments.optional_text(2, label) || !arguments.optional_count(3, params.limit) ||
        !arguments.optional_text(4, params.name_pattern) || !arguments.optional_count(5, params.max_degree) ||
        !arguments.optional_flag(6, params.exclude_entry_points) ||
        !arguments.optional_text(7, params.relationship)) {
      return nullptr;
    }
    // A text that is no label's exact name filters nothing.
    if (label) params.label = label_from_name(*label);
    // Every argument is already a C++ value before the lambda is built, so the work it captures by
    // reference touches no Python object, as without_interpreter_lock requires under Released; the
    // captured locals live until this frame returns.
    return answer_on_store<policy>(db_path,
                                   [&](GraphStore& store) { return veltra::search_nodes(store, params); });
  });
}

template <LockPolicy policy>
PyObject* trace_path(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(trace_path_signature, args, nargs, kwnames);
    std::string db_path, from_qn, to_qn;
    std::optional<uint32_t> max_depth;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, from_qn) ||
        !arguments.text(2, to_qn) || !arguments.optional_count(3, max_depth)) {
      return nullptr;
    }
    return answer_on_store<policy>(db_path, [&](GraphStore& store) {
      // When max_depth is not given, value_or supplies kDefaultMaxDepth, so trace_path(db, a, b)
      // searches to depth 5.
      return veltra::trace_path(store, from_qn, to_qn, max_depth.value_or(kDefaultMaxDepth));
    });
  });
}

template <LockPolicy policy>
PyObject* trace_fan(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(trace_fan_signature, args, nargs, kwnames);
    std::string db_path, function_name;
    std::string direction = kDefaultDirection;
    // Unlike trace_path, depth has a preset value and uses the plain count converter rather than
    // an optional; the preset matches depth=3 in the text signature.
    uint32_t depth = kDefaultFanDepth;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, function_name) ||
        !arguments.text(2, direction) || !arguments.count(3, depth)) {
      return nullptr;
    }
    return answer_on_store<policy>(db_path, [&](GraphStore& store) {
      return veltra::trace_fan(store, function_name, direction, depth);
    });
  });
}

template <LockPolicy policy>
PyObject* trace_fan_with_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(trace_fan_with_body_signature, args, nargs, kwnames);
    std::string db_path, function_name, repo_path;
    std::string direction = kDefaultDirection;
    uint32_t depth = kDefaultFanDepth;
    // include_body starts false, matching include_body=False in the text signature.
    bool include_body = false;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, function_name) ||
        !arguments.text(2, repo_path) || !arguments.text(3, direction) || !arguments.count(4, depth) ||
        !arguments.flag(5, include_body)) {
      return nullptr;
    }
    return answer_on_store<policy>(db_path, [&](GraphStore& store) {
      return veltra::trace_fan_with_body(store, function_name, repo_path, direction, depth, include_body);
    });
  });
}

template <LockPolicy policy>
PyObject* get_snippet(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(get_snippet_signature, args, nargs, kwnames);
    std::string db_path, qualified_name, repo_path;
    std::optional<uint32_t> context_lines;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, qualified_name) ||
        !arguments.text(2, repo_path) || !arguments.optional_count(3, context_lines)) {
      return nullptr;
    }
    return answer_on_store<policy>(db_path, [&](GraphStore& store) {
      // value_or(kDefaultContextLines) gives 3 lines of context when context_lines is omitted.
      return veltra::get_snippet(store, qualified_name, repo_path,
                                 context_lines.value_or(kDefaultContextLines));
    });
  });
}

template <LockPolicy policy>
PyObject* get_architecture(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(get_architecture_signature, args, nargs, kwnames);
    std::string db_path, project;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, project)) return nullptr;
    return answer_on_store<policy>(
        db_path, [&](GraphStore& store) { return veltra::get_architecture(store, project); });
  });
}

// Text search is not performed: the answer is always an empty list, and nothing is opened.
PyObject* search_code(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(search_code_signature, args, nargs, kwnames);
    std::string db_path, repo_path, pattern;
    std::optional<uint32_t> limit;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, repo_path) ||
        !arguments.text(2, pattern) || !arguments.optional_count(3, limit)) {
      return nullptr;
    }
    return text_answer(encode_json(std::vector<CodeMatch>{}));
  });
}

template <LockPolicy policy>
PyObject* detect_changes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(detect_changes_signature, args, nargs, kwnames);
    std::string db_path, repo_path;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, repo_path)) return nullptr;
    // Both paths are required: the database is opened through answer_on_store, and repo_path goes
    // to the core operation as given.
    return answer_on_store<policy>(
        db_path, [&](GraphStore& store) { return veltra::detect_changes(store, repo_path); });
  });
}

template <LockPolicy policy>
PyObject* index_status(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(index_status_signature, args, nargs, kwnames);
    std::string db_path;
    if (!arguments.ok() || !arguments.text(0, db_path)) return nullptr;
    // No store is opened here: index_status takes the path itself, and encoded_answer<policy>
    // receives the work, so the lock policy governs this call as it does the store-based frames.
    return encoded_answer<policy>([&] { return veltra::index_status(db_path); });
  });
}

template <LockPolicy policy>
PyObject* delete_project(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(delete_project_signature, args, nargs, kwnames);
    std::string db_path;
    if (!arguments.ok() || !arguments.text(0, db_path)) return nullptr;
    // bool_answer receives the Result<bool> that run_engine returns. The deletion and the cache
    // removal run inside the one run_engine call, so under Released neither holds the interpreter
    // lock.
    return bool_answer(run_engine<policy>([&] {
      // deleted is taken before the cache is removed, and the cache is removed whether or not the
      // deletion succeeded.
      Result<bool> deleted = veltra::delete_project(db_path);
      // The extraction cache goes with its database; the answer is the database's alone.
      remove_extraction_cache(extraction_cache_path(db_path));
      return deleted;
    }));
  });
}

template <LockPolicy policy>
PyObject* list_projects(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(list_projects_signature, args, nargs, kwnames);
    std::string cache_dir;
    if (!arguments.ok() || !arguments.text(0, cache_dir)) return nullptr;
    // list_projects works from a cache directory, not a database, so like index_status it skips
    // the store and goes through encoded_answer.
    return encoded_answer<policy>([&] { return veltra::list_projects(cache_dir); });
  });
}

template <LockPolicy policy>
PyObject* get_graph_schema(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(get_graph_schema_signature, args, nargs, kwnames);
    std::string db_path;
    if (!arguments.ok() || !arguments.text(0, db_path)) return nullptr;
    // The lambda needs no captures, because the schema query takes only the store.
    return answer_on_store<policy>(db_path,
                                   [](GraphStore& store) { return veltra::get_graph_schema(store); });
  });
}

// Architecture decision records are not kept: the answer is always the empty object, and nothing
// is read or created.
template <LockPolicy policy>
PyObject* manage_adr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(manage_adr_signature, args, nargs, kwnames);
    std::string db_path, action, adr_args;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, action) ||
        !arguments.text(2, adr_args)) {
      return nullptr;
    }
    return text_answer(encode_json(EmptyObject{}));
  });
}

// The text signatures of the queries that both modules have, each written once for its two entries.
constexpr char search_nodes_doc[] = VELTRA_DOC(
    "search_nodes(db_path, query, label=None, limit=None, name_pattern=None, max_degree=None, "
    "exclude_entry_points=None, relationship=None)");
constexpr char trace_path_doc[] = VELTRA_DOC("trace_path(db_path, from_qn, to_qn, max_depth=None)");
// The defaults written here, depth=3 and direction="both", must stay in step with kDefaultFanDepth
// and kDefaultDirection, because this text is not derived from them.
constexpr char trace_fan_doc[] = VELTRA_DOC("trace_fan(db_path, function_name, direction=\"both\", depth=3)");
constexpr char trace_fan_with_body_doc[] = VELTRA_DOC(
    "trace_fan_with_body(db_path, function_name, repo_path, direction=\"both\", depth=3, "
    "include_body=False)");
constexpr char get_snippet_doc[] =
    VELTRA_DOC("get_snippet(db_path, qualified_name, repo_path, context_lines=None)");
constexpr char get_architecture_doc[] = VELTRA_DOC("get_architecture(db_path, project)");
constexpr char detect_changes_doc[] = VELTRA_DOC("detect_changes(db_path, repo_path)");
constexpr char index_status_doc[] = VELTRA_DOC("index_status(db_path)");
constexpr char delete_project_doc[] = VELTRA_DOC("delete_project(db_path)");
constexpr char list_projects_doc[] = VELTRA_DOC("list_projects(cache_dir)");
constexpr char get_graph_schema_doc[] = VELTRA_DOC("get_graph_schema(db_path)");
constexpr char manage_adr_doc[] = VELTRA_DOC("manage_adr(db_path, action, args)");

// veltra_py's table, with every entry Held, added to the module in this order. PyCMethod_New keeps
// a pointer to each PyMethodDef rather than a copy, so the tables are non-const arrays with static
// storage that outlive every callable made from them.
PyMethodDef functions[] = {
    entry("index_repository", index_repository, VELTRA_DOC("index_repository(path, mode=\"full\")")),
    entry("search_nodes", search_nodes<LockPolicy::Held>, search_nodes_doc),
    entry("trace_path", trace_path<LockPolicy::Held>, trace_path_doc),
    entry("trace_fan", trace_fan<LockPolicy::Held>, trace_fan_doc),
    entry("trace_fan_with_body", trace_fan_with_body<LockPolicy::Held>, trace_fan_with_body_doc),
    entry("get_snippet", get_snippet<LockPolicy::Held>, get_snippet_doc),
    entry("get_architecture", get_architecture<LockPolicy::Held>, get_architecture_doc),
    entry("search_code", search_code, VELTRA_DOC("search_code(db_path, repo_path, pattern, limit=None)")),
    entry("detect_changes", detect_changes<LockPolicy::Held>, detect_changes_doc),
    entry("index_status", index_status<LockPolicy::Held>, index_status_doc),
    entry("delete_project", delete_project<LockPolicy::Held>, delete_project_doc),
    entry("list_projects", list_projects<LockPolicy::Held>, list_projects_doc),
    entry("get_graph_schema", get_graph_schema<LockPolicy::Held>, get_graph_schema_doc),
    entry("manage_adr", manage_adr<LockPolicy::Held>, manage_adr_doc),
};

// The queries of veltra._engine: the same frames, texts and signatures, with the lock released.
PyMethodDef engine_query_functions_table[] = {
    entry("search_nodes", search_nodes<LockPolicy::Released>, search_nodes_doc),
    entry("trace_path", trace_path<LockPolicy::Released>, trace_path_doc),
    entry("trace_fan", trace_fan<LockPolicy::Released>, trace_fan_doc),
    entry("trace_fan_with_body", trace_fan_with_body<LockPolicy::Released>, trace_fan_with_body_doc),
    entry("get_snippet", get_snippet<LockPolicy::Released>, get_snippet_doc),
    entry("get_architecture", get_architecture<LockPolicy::Released>, get_architecture_doc),
    entry("detect_changes", detect_changes<LockPolicy::Released>, detect_changes_doc),
    entry("index_status", index_status<LockPolicy::Released>, index_status_doc),
    entry("delete_project", delete_project<LockPolicy::Released>, delete_project_doc),
    entry("list_projects", list_projects<LockPolicy::Released>, list_projects_doc),
    entry("get_graph_schema", get_graph_schema<LockPolicy::Released>, get_graph_schema_doc),
    entry("manage_adr", manage_adr<LockPolicy::Released>, manage_adr_doc),
};

}  // namespace

// The span views the static array itself, so it stays valid for the life of the process.
std::span<PyMethodDef> module_functions() { return functions; }

std::span<PyMethodDef> engine_query_functions() { return engine_query_functions_table; }

}  // namespace veltra::frame
