// Frames of index, trace and search_code. As everywhere: match and convert the arguments, run one
// core operation, answer with the JSON text of its value; here with the interpreter lock released
// while the engine works.
#include "engine_functions.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "answers.h"
#include "arguments.h"
#include "common/run_control.h"
#include "common/worker_pool.h"
#include "errors.h"
#include "function_table.h"
#include "index/index_request.h"
#include "interpreter_lock.h"
#include "json_writer.h"
#include "python_ref.h"
#include "query/code_search.h"
#include "query/traversal.h"
#include "store/graph_store.h"

namespace veltra::frame {
namespace {

// How often a running index reports its progress and looks for signals.
constexpr std::chrono::milliseconds kPollInterval{50};

PyObject* cancelled = nullptr;  // lives as long as the process, as the module can load only once

// ---------------------------------------------------------------------------------------------
// index

constexpr const char* index_parameters[] = {"path", "mode", "progress", "cache_dir", "rebuild"};
constexpr Signature index_signature{"index", index_parameters, 1};

// What a watched index run came to.
struct IndexOutcome {
  std::optional<Result<IndexResult>> result;
  std::exception_ptr fault;             // a C++ exception that escaped the run
  PendingException stopping_exception;  // raised by the progress callback or a signal handler
  bool stopped_by_callback = false;     // the callback returned False
};

// Calls progress(phase, done, total) for each report; false (with the run stopped) when it raises
// or answers False. The lock is held.
bool report_progress(PyObject* progress, RunControl& control, bool run_finished, IndexOutcome& outcome) {
  for (const RunProgress& report : control.take_progress()) {
    const std::string phase(run_phase_name(report.phase));
    const PyRef answer(PyObject_CallFunction(progress, "sKK", phase.c_str(),
                                             static_cast<unsigned long long>(report.done),
                                             static_cast<unsigned long long>(report.total)));
    if (!answer) return false;
    // Once the run has finished there is nothing left to cancel.
    if (answer.get() == Py_False && !run_finished) {
      outcome.stopped_by_callback = true;
      return false;
    }
  }
  return true;
}

// The JSON of a finished run: the four keys every index answers with, then the file counts.
std::string index_answer(const IndexResult& result) {
  JsonWriter writer;
  writer.begin_object();
  write_fields(writer, result);
  writer.key("parsed");
  writer.unsigned_integer(result.parsed_files);
  writer.key("reused");
  writer.unsigned_integer(result.reused_files);
  writer.end_object();
  return writer.take();
}

PyObject* run_index(const std::string& path, bool fast, PyObject* progress, const std::string& cache_dir,
                    bool rebuild) {
  RunControl control;
  IndexOutcome outcome;
  std::atomic<bool> run_finished{false};

  const auto work = [&] {
    try {
      outcome.result.emplace(index_repository_in(cache_dir, path, fast, &control, !rebuild));
    } catch (...) {
      outcome.fault = std::current_exception();
    }
    run_finished.store(true);
  };
  // On the calling thread, with the lock taken for the moment of the poll: signals (Ctrl-C arrives
  // as KeyboardInterrupt from Python's handler) and the progress callback. Nothing here may throw.
  PyThreadState* thread_state = nullptr;
  const auto poll = [&] {
    if (control.stopped()) return;
    const bool finished = run_finished.load();
    PyEval_RestoreThread(thread_state);
    bool keep_going = PyErr_CheckSignals() == 0;
    if (keep_going && progress != nullptr) keep_going = report_progress(progress, control, finished, outcome);
    if (!keep_going) {
      if (PyErr_Occurred()) outcome.stopping_exception = take_pending_exception();
      control.stop();
    }
    thread_state = PyEval_SaveThread();
  };

  thread_state = PyEval_SaveThread();
  Result<void> started = CoreError::io(0);
  try {
    started = run_while_polling(work, kPollInterval, poll);
  } catch (...) {
    outcome.fault = std::current_exception();
  }
  PyEval_RestoreThread(thread_state);

  if (outcome.stopping_exception.type) {
    PyErr_Restore(outcome.stopping_exception.type.release(), outcome.stopping_exception.value.release(),
                  outcome.stopping_exception.traceback.release());
    return nullptr;
  }
  if (outcome.fault) std::rethrow_exception(outcome.fault);
  if (!started.ok()) return raise_core_error(started.error());
  // A stop asked for while the run was already replacing its database comes too late to cancel
  // anything: a run that finished answers as finished, so Cancelled always means nothing changed.
  const bool finished_anyway = outcome.result && outcome.result->ok();
  if (outcome.stopped_by_callback && !finished_anyway) {
    PyErr_SetString(cancelled, "the index was cancelled by its progress callback");
    return nullptr;
  }
  const Result<IndexResult>& result = *outcome.result;
  if (!result.ok()) {
    std::string message = result.error().display();
    if (const std::optional<std::string> file = control.failed_file()) message += " (file: " + *file + ")";
    return raise_with_text(PyExc_RuntimeError, message);
  }
  return text_answer(index_answer(result.value()));
}

PyObject* index(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(index_signature, args, nargs, kwnames);
    std::string path;
    std::string mode = "full";
    std::optional<std::string> cache_dir;
    if (!arguments.ok() || !arguments.text(0, path) || !arguments.text(1, mode)) return nullptr;
    PyObject* progress = arguments.object(2);
    if (progress == Py_None) progress = nullptr;
    if (progress != nullptr && !PyCallable_Check(progress)) {
      PyErr_Format(PyExc_TypeError, "argument 'progress': '%s' object is not callable",
                   Py_TYPE(progress)->tp_name);
      return nullptr;
    }
    bool rebuild = false;
    if (!arguments.optional_text(3, cache_dir) || !arguments.flag(4, rebuild)) return nullptr;
    return run_index(path, mode == "fast", progress, cache_dir.value_or(CACHE_DIR), rebuild);
  });
}

// ---------------------------------------------------------------------------------------------
// trace

constexpr const char* trace_parameters[] = {"db_path", "qualified_name", "direction",
                                            "depth",   "edge_types",     "limit"};
constexpr Signature trace_signature{"trace", trace_parameters, 5};

PyObject* trace(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(trace_signature, args, nargs, kwnames);
    std::string db_path, qualified_name, direction;
    uint32_t depth = 0;
    std::vector<std::string> edge_types;
    std::optional<uint32_t> limit;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, qualified_name) ||
        !arguments.text(2, direction) || !arguments.count(3, depth) || !arguments.texts(4, edge_types) ||
        !arguments.optional_count(5, limit)) {
      return nullptr;
    }
    return answer_on_store<LockPolicy::Released>(db_path, [&](GraphStore& store) {
      return trace_typed(store, qualified_name, direction, depth, edge_types, limit);
    });
  });
}

// ---------------------------------------------------------------------------------------------
// search_code

constexpr const char* search_code_parameters[] = {"db_path",     "repo_path", "pattern", "limit",
                                                  "ignore_case", "literal",   "globs"};
constexpr Signature search_code_signature{"search_code", search_code_parameters, 3};

PyObject* search_code(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Arguments arguments(search_code_signature, args, nargs, kwnames);
    std::string db_path, repo_path, pattern;
    std::optional<uint32_t> limit;
    bool ignore_case = false, literal = false;
    std::vector<std::string> globs;
    if (!arguments.ok() || !arguments.text(0, db_path) || !arguments.text(1, repo_path) ||
        !arguments.text(2, pattern) || !arguments.optional_count(3, limit) ||
        !arguments.flag(4, ignore_case) || !arguments.flag(5, literal) || !arguments.texts(6, globs)) {
      return nullptr;
    }
    const CodePattern compiled =
        without_interpreter_lock([&] { return CodePattern(pattern, ignore_case, literal); });
    if (!compiled.ok()) return raise_with_text(PyExc_ValueError, compiled.error());
    return answer_on_store<LockPolicy::Released>(db_path, [&](GraphStore& store) {
      return veltra::search_code(store, repo_path, compiled, globs, limit, online_cpu_count());
    });
  });
}

PyMethodDef functions[] = {
    entry("index", index,
          VELTRA_DOC("index(path, mode=\"full\", progress=None, cache_dir=None, rebuild=False)")),
    entry("trace", trace,
          VELTRA_DOC("trace(db_path, qualified_name, direction, depth, edge_types, limit=None)")),
    entry("search_code", search_code,
          VELTRA_DOC("search_code(db_path, repo_path, pattern, limit=None, ignore_case=False, literal=False, "
                     "globs=())")),
};

}  // namespace

std::span<PyMethodDef> engine_functions() { return functions; }

bool create_cancelled_type() {
  if (cancelled != nullptr) return true;
  cancelled = PyErr_NewExceptionWithDoc("veltra.Cancelled",
                                        "An index stopped because its progress callback returned False.",
                                        PyExc_Exception, nullptr);
  return cancelled != nullptr;
}

PyObject* cancelled_type() { return cancelled; }

}  // namespace veltra::frame
