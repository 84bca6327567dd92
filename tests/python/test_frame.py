"""The call frame as a Python host sees it: the module's surface, argument matching and
conversion, defaults, and the functions that answer without an engine core.

Conversion happens before any core runs, so conversion failures are checked on every function.
"""

import array
import inspect
import json
import operator
import subprocess
import sys
import textwrap
import types

import numpy
import pytest
import veltra_py

from support import VELTRA_PY_SIGNATURES as TEXT_SIGNATURES

FUNCTION_NAMES = list(TEXT_SIGNATURES)


def converts(function, *args, **kwargs):
    """Calls `function`; argument conversion must succeed (the core may then fail)."""
    try:
        function(*args, **kwargs)
    except RuntimeError:
        pass


# ---------------------------------------------------------------------------------------------
# Module surface


def test_module_surface():
    assert veltra_py.__version__ == "0.1.20"
    assert veltra_py.__all__ == ["__version__"] + FUNCTION_NAMES
    assert veltra_py.__doc__ == ""
    public = [name for name in vars(veltra_py) if not name.startswith("__")]
    assert public == FUNCTION_NAMES
    assert list(vars(veltra_py)).index("__version__") < list(vars(veltra_py)).index("index_repository")


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_functions_are_builtins_with_text_signatures(name):
    function = getattr(veltra_py, name)
    assert isinstance(function, types.BuiltinFunctionType)
    assert function.__self__ is veltra_py
    assert function.__module__ == "veltra_py"
    assert function.__text_signature__ == TEXT_SIGNATURES[name]
    assert function.__doc__ is None
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in inspect.signature(function).parameters.values())


def test_search_nodes_signature_starts_as_documented():
    assert veltra_py.search_nodes.__text_signature__.startswith("(db_path, query, label=None")


def test_importing_again_returns_the_same_module():
    import importlib

    assert importlib.import_module("veltra_py") is veltra_py


def test_a_second_sub_interpreter_cannot_import_the_module():
    script = textwrap.dedent(
        """
        import sys
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            sys.exit(3)
        import veltra_py
        interpreter = interpreters.create()
        try:
            interpreters.run_string(interpreter, "import veltra_py")
        except interpreters.RunFailedError as error:
            print(error)
        else:
            print("imported")
        finally:
            interpreters.destroy(interpreter)
        """
    )
    completed = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    if completed.returncode == 3:
        pytest.skip("no sub-interpreter support in this Python")
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.startswith("<class 'ImportError'>"), completed.stdout


# ---------------------------------------------------------------------------------------------
# Argument matching, with a pure-Python function of the same signature as the oracle


def python_twin(name):
    namespace = {}
    exec(f"def {name}{TEXT_SIGNATURES[name]}: pass", namespace)
    return namespace[name]


def matching_failures(name):
    """Calls that fail while matching: (positional args, keyword args)."""
    parameters = list(inspect.signature(python_twin(name)).parameters.values())
    names = [p.name for p in parameters]
    required = [p.name for p in parameters if p.default is inspect.Parameter.empty]
    calls = [
        ((), {}),  # every required parameter missing
        (tuple(range(len(names) + 1)), {}),  # one positional too many
        (tuple(range(len(names) + 3)), {}),
        (tuple(range(len(required))), {"unknown": 1}),
        (tuple(range(len(required))), {names[0]: 1}),  # given by position and by keyword
        (tuple(range(len(required))), {names[-1]: 1, "bogus_name": 2}),
        ((1,), {required[0]: 2, "other": 3}),
    ]
    if len(required) > 1:
        calls.append(((1,), {}))
        calls.append(((), {required[0]: 0}))
        calls.append(((), {required[-1]: 0}))  # the leading ones missing
    return [(name, args, kwargs) for args, kwargs in calls]


def expected_text(message):
    # The one wording that differs from CPython's: the plural "arguments" stays when a function of
    # one required parameter receives too many.
    return message.replace("takes 1 positional argument but", "takes 1 positional arguments but")


@pytest.mark.parametrize(
    "name,args,kwargs", [case for name in FUNCTION_NAMES for case in matching_failures(name)]
)
def test_matching_failures_read_as_cpython_writes_them(name, args, kwargs):
    with pytest.raises(TypeError) as oracle:
        python_twin(name)(*args, **kwargs)
    with pytest.raises(TypeError) as raised:
        getattr(veltra_py, name)(*args, **kwargs)
    assert str(raised.value) == expected_text(str(oracle.value))


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: veltra_py.index_status(), "index_status() missing 1 required positional argument: 'db_path'"),
        (lambda: veltra_py.index_status("a", "b"), "index_status() takes 1 positional arguments but 2 were given"),
        (
            lambda: veltra_py.trace_fan_with_body(),
            "trace_fan_with_body() missing 3 required positional arguments: "
            "'db_path', 'function_name', and 'repo_path'",
        ),
        (
            lambda: veltra_py.search_nodes(),
            "search_nodes() missing 2 required positional arguments: 'db_path' and 'query'",
        ),
        (
            lambda: veltra_py.trace_fan("a", "b", "c", 1, 2),
            "trace_fan() takes from 2 to 4 positional arguments but 5 were given",
        ),
        (lambda: veltra_py.manage_adr("a", "b", "c", "d"), "manage_adr() takes 3 positional arguments but 4 were given"),
        (lambda: veltra_py.list_projects(cache="x"), "list_projects() got an unexpected keyword argument 'cache'"),
        (lambda: veltra_py.get_snippet("a", db_path="b"), "get_snippet() got multiple values for argument 'db_path'"),
    ],
)
def test_matching_messages(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_matching_fails_before_any_conversion():
    with pytest.raises(TypeError, match="missing 1 required"):
        veltra_py.manage_adr(None, None)
    with pytest.raises(TypeError, match="unexpected keyword"):
        veltra_py.manage_adr(None, None, None, extra=None)


# ---------------------------------------------------------------------------------------------
# Argument conversion


def not_str(parameter, value):
    return f"argument '{parameter}': '{type(value).__qualname__}' object cannot be converted to 'PyString'"


def not_bool(parameter, value):
    return f"argument '{parameter}': '{type(value).__qualname__}' object cannot be converted to 'PyBool'"


def not_int(parameter, value):
    with pytest.raises(TypeError) as cpython:
        operator.index(value)
    return f"argument '{parameter}': {cpython.value}"


def cpython_long_overflow(value):
    with pytest.raises(OverflowError) as cpython:
        array.array("l", [value])
    return str(cpython.value)


OUT_OF_RANGE = "out of range integral type conversion attempted"

CONVERSION_FAILURES = [
    # (function, args, kwargs, exception, message)
    ("index_repository", (1,), {}, TypeError, not_str("path", 1)),
    ("index_repository", ("x",), {"mode": None}, TypeError, not_str("mode", None)),
    ("index_repository", (b"x",), {}, TypeError, not_str("path", b"x")),
    ("search_nodes", (1, 2), {}, TypeError, not_str("db_path", 1)),
    ("search_nodes", ("d", None), {}, TypeError, not_str("query", None)),
    ("search_nodes", ("d", "q", 3), {}, TypeError, not_str("label", 3)),
    ("search_nodes", ("d", "q"), {"limit": "5"}, TypeError, not_int("limit", "5")),
    ("search_nodes", ("d", "q"), {"limit": -1}, OverflowError, OUT_OF_RANGE),
    ("search_nodes", ("d", "q"), {"max_degree": 2**32}, OverflowError, OUT_OF_RANGE),
    ("search_nodes", ("d", "q"), {"max_degree": 1.0}, TypeError, not_int("max_degree", 1.0)),
    ("search_nodes", ("d", "q"), {"exclude_entry_points": 1}, TypeError, not_bool("exclude_entry_points", 1)),
    ("search_nodes", ("d", "q"), {"exclude_entry_points": "yes"}, TypeError, not_bool("exclude_entry_points", "y")),
    ("search_nodes", ("d", "q"), {"name_pattern": ["x"]}, TypeError, not_str("name_pattern", [])),
    ("search_nodes", ("d", "q"), {"relationship": 1}, TypeError, not_str("relationship", 1)),
    ("trace_path", ("d", "a", "b"), {"max_depth": -5}, OverflowError, OUT_OF_RANGE),
    ("trace_path", ("d", "a", 2), {}, TypeError, not_str("to_qn", 2)),
    ("trace_fan", ("d", "f"), {"depth": None}, TypeError, not_int("depth", None)),
    ("trace_fan", ("d", "f"), {"depth": -1}, OverflowError, OUT_OF_RANGE),
    ("trace_fan", ("d", "f"), {"depth": 4294967296}, OverflowError, OUT_OF_RANGE),
    ("trace_fan", ("d", "f"), {"depth": 2**63}, OverflowError, cpython_long_overflow(2**63)),
    ("trace_fan", ("d", "f"), {"depth": -(2**63) - 1}, OverflowError, cpython_long_overflow(-(2**63) - 1)),
    ("trace_fan", ("d", "f"), {"depth": 2**100}, OverflowError, cpython_long_overflow(2**100)),
    ("trace_fan", ("d", "f"), {"depth": -(2**63)}, OverflowError, OUT_OF_RANGE),
    ("trace_fan", ("d", "f"), {"depth": 2.5}, TypeError, not_int("depth", 2.5)),
    ("trace_fan", ("d", "f"), {"depth": "3"}, TypeError, not_int("depth", "3")),
    ("trace_fan", ("d", "f"), {"direction": None}, TypeError, not_str("direction", None)),
    ("trace_fan_with_body", ("d", "f", "r"), {"include_body": 1}, TypeError, not_bool("include_body", 1)),
    ("trace_fan_with_body", ("d", "f", "r"), {"include_body": None}, TypeError, not_bool("include_body", None)),
    ("trace_fan_with_body", ("d", "f", "r"), {"depth": None}, TypeError, not_int("depth", None)),
    ("trace_fan_with_body", ("d", "f", "r"), {"direction": None}, TypeError, not_str("direction", None)),
    ("trace_fan_with_body", ("d", "f", None), {}, TypeError, not_str("repo_path", None)),
    ("get_snippet", ("d", "q", "r"), {"context_lines": -1}, OverflowError, OUT_OF_RANGE),
    ("get_snippet", ("d", "q", "r"), {"context_lines": "3"}, TypeError, not_int("context_lines", "3")),
    ("get_architecture", ("d", 1.5), {}, TypeError, not_str("project", 1.5)),
    ("search_code", ("d", "r", "p"), {"limit": -1}, OverflowError, OUT_OF_RANGE),
    ("search_code", ("d", "r", None), {}, TypeError, not_str("pattern", None)),
    ("detect_changes", ("d", None), {}, TypeError, not_str("repo_path", None)),
    ("index_status", (None,), {}, TypeError, not_str("db_path", None)),
    ("delete_project", (0,), {}, TypeError, not_str("db_path", 0)),
    ("list_projects", (object(),), {}, TypeError, not_str("cache_dir", object())),
    ("get_graph_schema", (None,), {}, TypeError, not_str("db_path", None)),
    ("manage_adr", ("d", "a", 1), {}, TypeError, not_str("args", 1)),
    # The first argument that fails is the one reported; later ones are not looked at.
    ("search_nodes", (1, 2, 3, "x"), {"exclude_entry_points": 1}, TypeError, not_str("db_path", 1)),
    ("trace_fan_with_body", ("d", "f", "r", None, -1, 1), {}, TypeError, not_str("direction", None)),
    ("trace_fan_with_body", ("d", "f", "r", "in", -1, 1), {}, OverflowError, OUT_OF_RANGE),
    ("search_nodes", ("d", "q"), {"relationship": 1, "limit": -1}, OverflowError, OUT_OF_RANGE),
]


@pytest.mark.parametrize("name,args,kwargs,exception,message", CONVERSION_FAILURES)
def test_conversion_failures(name, args, kwargs, exception, message):
    with pytest.raises(BaseException) as raised:
        getattr(veltra_py, name)(*args, **kwargs)
    assert type(raised.value) is exception
    assert str(raised.value) == message
    assert raised.value.args == (message,)


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_lone_surrogates_raise_cpythons_unicode_encode_error(name):
    bad = "ok\ud800"
    with pytest.raises(UnicodeEncodeError) as cpython:
        bad.encode("utf-8")
    required = len([p for p in TEXT_SIGNATURES[name].split(", ") if "=" not in p])
    with pytest.raises(UnicodeEncodeError) as raised:
        getattr(veltra_py, name)(bad, *["x"] * (required - 1))
    assert str(raised.value) == str(cpython.value)
    assert raised.value.args == cpython.value.args


class TextSubclass(str):
    pass


class Index:
    def __index__(self):
        return 7


@pytest.mark.parametrize(
    "name,args,kwargs",
    [
        ("trace_fan", ("{db}", "f"), {"depth": 0}),
        ("trace_fan", ("{db}", "f"), {"depth": 4294967295}),
        ("trace_fan", ("{db}", "f"), {"depth": True}),
        ("trace_fan", ("{db}", "f"), {"depth": numpy.int64(2)}),
        ("trace_fan", ("{db}", "f"), {"depth": Index()}),
        ("trace_fan", ("{db}", TextSubclass("f")), {}),
        ("trace_fan_with_body", ("{db}", "f", "r"), {"include_body": True}),
        ("trace_fan_with_body", ("{db}", "f", "r"), {"include_body": numpy.bool_(True)}),
        ("trace_fan_with_body", ("{db}", "f", "r"), {"include_body": numpy.bool_(False)}),
        ("search_nodes", ("{db}", "q"), {"exclude_entry_points": numpy.bool_(True), "limit": 0}),
        ("search_nodes", ("{db}", "q", None, None, None, None, None, None), {}),
        ("trace_path", ("{db}", "a", "b", None), {}),
        ("get_snippet", ("{db}", "q", "r"), {"context_lines": None}),
        ("get_snippet", ("{db}", "q", "r"), {"context_lines": 4294967295}),
        ("search_nodes", ("{db}", "\x00embedded NUL in a query\U0001f600"), {}),
    ],
)
def test_accepted_arguments(tmp_path, name, args, kwargs):
    db = str(tmp_path / "graph.db")
    converts(getattr(veltra_py, name), *[db if a == "{db}" else a for a in args], **kwargs)


# ---------------------------------------------------------------------------------------------
# Functions answered by the frame itself


@pytest.mark.parametrize(
    "args",
    [
        ("/no/such/dir/x.db", "create", "{}"),
        ("", "", ""),
        ("a\x00b", "list", "é\u2028\U0001f600"),
        (TextSubclass("x"), "y", "z"),
    ],
)
def test_manage_adr_answers_an_empty_object_and_touches_nothing(tmp_path, args):
    db = tmp_path / "adr.db"
    assert veltra_py.manage_adr(*args) == "{}"
    assert veltra_py.manage_adr(str(db), action="get", args="1") == "{}"
    assert list(tmp_path.iterdir()) == []


def test_search_code_answers_an_empty_list_and_touches_nothing(tmp_path):
    db = tmp_path / "code.db"
    for call in [
        lambda: veltra_py.search_code(str(db), str(tmp_path), "def "),
        lambda: veltra_py.search_code(str(db), "/no/such/repo", ".*", 10),
        lambda: veltra_py.search_code(str(db), str(tmp_path), "(", limit=None),
        lambda: veltra_py.search_code(db_path="", repo_path="", pattern="", limit=4294967295),
    ]:
        assert call() == "[]"
    assert list(tmp_path.iterdir()) == []


# ---------------------------------------------------------------------------------------------
# None versus absent, and defaults


def test_search_nodes_none_is_absent(tmp_path):
    db = str(tmp_path / "graph.db")
    plain = veltra_py.search_nodes(db, "")
    assert veltra_py.search_nodes(db, "", None, None, None, None, None, None) == plain
    assert veltra_py.search_nodes(db, "", limit=None) == plain
    assert json.loads(plain) == []


@pytest.mark.parametrize(
    "call,answer",
    [
        (lambda db: veltra_py.trace_path(db, "a", "b", max_depth=None), "[]"),
        (lambda db: veltra_py.trace_fan(db, "f"), "[]"),
        (lambda db: veltra_py.trace_fan_with_body(db, "f", "/"), "[]"),
        (lambda db: veltra_py.get_snippet(db, "q", "/", None), "null"),
        (lambda db: veltra_py.search_nodes(db, "q"), "[]"),
    ],
)
def test_queries_on_a_new_database_answer_empty_and_create_it(tmp_path, call, answer):
    db = tmp_path / "new.db"
    assert call(str(db)) == answer
    assert db.is_file()


def test_delete_project_returns_a_bool(tmp_path):
    db = tmp_path / "gone.db"
    db.write_bytes(b"")
    assert veltra_py.delete_project(str(db)) is True
    assert veltra_py.delete_project(str(db)) is False


# ---------------------------------------------------------------------------------------------
# Engine errors


def test_a_database_in_a_missing_directory_is_a_store_error(tmp_path):
    with pytest.raises(RuntimeError) as raised:
        veltra_py.get_graph_schema(str(tmp_path / "missing" / "x.db"))
    assert type(raised.value) is RuntimeError
    assert str(raised.value).startswith("Store error: ")
    assert len(raised.value.args) == 1


# ---------------------------------------------------------------------------------------------
# Paths containing NUL name no file: nothing at the cut-off prefix is ever touched.

STORE_FUNCTIONS = [
    lambda db: veltra_py.search_nodes(db, ""),
    lambda db: veltra_py.trace_path(db, "a", "b"),
    lambda db: veltra_py.trace_fan(db, "f"),
    lambda db: veltra_py.trace_fan_with_body(db, "f", "/"),
    lambda db: veltra_py.get_snippet(db, "q", "/"),
    lambda db: veltra_py.get_architecture(db, "p"),
    lambda db: veltra_py.detect_changes(db, "/nonexistent"),
    lambda db: veltra_py.get_graph_schema(db),
]


@pytest.mark.parametrize("call", STORE_FUNCTIONS)
def test_a_database_path_with_nul_cannot_be_opened(tmp_path, call):
    prefix = tmp_path / "graph.db"
    with pytest.raises(RuntimeError) as raised:
        call(str(prefix) + "\x00.other")
    assert str(raised.value) == "Store error: I/O error: No such file or directory (os error 2)"
    assert not prefix.exists()


def test_status_delete_and_list_treat_a_nul_path_as_missing(tmp_path):
    kept = tmp_path / "kept.db"
    kept.write_bytes(b"")
    assert json.loads(veltra_py.index_status(str(kept) + "\x00")) == {
        "indexed": False,
        "project_name": None,
        "node_count": 0,
        "edge_count": 0,
    }
    assert veltra_py.delete_project(str(kept) + "\x00x") is False
    assert kept.exists()
    assert veltra_py.list_projects(str(tmp_path) + "\x00") == "[]"


@pytest.mark.parametrize(
    "call",
    [
        lambda db, repo: veltra_py.index_repository(repo),
        lambda db, repo: veltra_py.detect_changes(db, repo),
    ],
)
def test_a_repository_path_with_nul_is_not_walked(tmp_path, call):
    repo = tmp_path / "nul_prefix_repo"
    repo.mkdir()
    (repo / "main.py").write_text("def main():\n    pass\n")
    with pytest.raises(RuntimeError):
        call(str(tmp_path / "changes.db"), str(repo) + "\x00tail")
