"""The `veltra` command as a user runs it: its --json answers against the module's, exit codes, error
lines, ambiguous names, a held database and the progress bar on a terminal."""
import json
import os
import re
import subprocess
import sys
import time

import pytest

import veltra_py
from cli_support import VELTRA, cli_repo, run_on_terminal, strip_ansi  # noqa: F401

SHOP = {
    "app/__init__.py": "",
    "app/util.py": (
        "def helper(x):\n    return x * 2\n\n\n"
        "def fmt(value):\n    return f'{value:.2f}'\n\n\n"
        "def log(message):\n    print(message)\n"
    ),
    "app/cart.py": (
        "from app.util import helper, fmt\n\n\n"
        "class Cart:\n"
        "    def __init__(self):\n        self.items = []\n\n"
        "    def total(self):\n        return sum(helper(i) for i in self.items)\n\n"
        "    def checkout(self):\n        amount = self.total()\n        return fmt(amount)\n\n\n"
        "def checkout(cart):\n    return cart.checkout()\n\n\n"
        "def log(message):\n    return message\n"
    ),
    "web/api.ts": (
        "export function handleOrder(id: string): string {\n  return formatOrder(id);\n}\n\n"
        "function formatOrder(id: string): string {\n  return 'order ' + id;\n}\n\n"
        "export class OrderService {\n  place(id: string) {\n    return handleOrder(id);\n  }\n}\n"
    ),
    "tests/test_cart.py": "from app.cart import checkout\n\n\ndef test_checkout():\n    assert checkout\n",
}


@pytest.fixture
def shop(cli_repo):
    repo = cli_repo(SHOP)
    repo.index()
    return repo


def qn(repo, rel_path, name):
    return f"{repo.name}::{rel_path}::{name}"


def test_json_answers_equal_the_module(shop):
    db, root = shop.db_path, str(shop.root)
    cart_checkout = qn(shop, "app/cart.py", "Cart.checkout")
    searches = [
        ((), {}),
        (("--label", "Function"), {"label": "Function"}),
        (("--label", "function"), {"label": "function"}),
        (("--limit", "3"), {"limit": 3}),
        (("--limit", "0"), {"limit": 0}),
        (("--name-pattern", "^(t|f)"), {"name_pattern": "^(t|f)"}),
        (("--name-pattern", "("), {"name_pattern": "("}),
        (("--max-degree", "2"), {"max_degree": 2}),
        (("--exclude-entry-points",), {"exclude_entry_points": True}),
        (("--relationship", "CALLS", "--label", "Method"), {"relationship": "CALLS", "label": "Method"}),
    ]
    for query in ("", "order", "CART"):
        for options, keywords in searches:
            expected = json.loads(veltra_py.search_nodes(db, query, **keywords))
            assert shop.json("search", query, *options, expect=0 if expected else 1) == expected, (query, options)

    paths = [
        (("checkout", "helper"), (qn(shop, "app/cart.py", "checkout"), qn(shop, "app/util.py", "helper")), {}),
        ((cart_checkout, "fmt"), (cart_checkout, qn(shop, "app/util.py", "fmt")), {}),
        (("place", "formatOrder"), (qn(shop, "web/api.ts", "OrderService.place"),
                                    qn(shop, "web/api.ts", "formatOrder")), {}),
        (("place", "formatOrder", "--max-depth", "1"), (qn(shop, "web/api.ts", "OrderService.place"),
                                                        qn(shop, "web/api.ts", "formatOrder")), {"max_depth": 1}),
        (("fmt", "checkout"), (qn(shop, "app/util.py", "fmt"), qn(shop, "app/cart.py", "checkout")), {}),
    ]
    for arguments, (source, target), keywords in paths:
        expected = json.loads(veltra_py.trace_path(db, source, target, **keywords))
        assert shop.json("trace", *arguments, expect=0 if expected else 1) == expected, arguments

    for arguments, qualified_name, context in [(("fmt",), qn(shop, "app/util.py", "fmt"), None),
                                               (("total", "--context", "0"), qn(shop, "app/cart.py", "Cart.total"), 0),
                                               ((cart_checkout, "--context", "50"), cart_checkout, 50)]:
        expected = json.loads(veltra_py.get_snippet(db, qualified_name, root, context))
        assert expected is not None
        assert shop.json("snippet", *arguments) == expected, arguments

    assert shop.json("arch") == json.loads(veltra_py.get_architecture(db, shop.name))
    assert shop.json("status") == json.loads(veltra_py.index_status(db))
    assert shop.json("projects") == json.loads(veltra_py.list_projects(str(shop.cache_dir)))
    assert shop.json("changes", expect=1) == []
    shop.write({"app/new.py": "def fresh():\n    pass\n", "app/util.py": SHOP["app/util.py"] + "\n# more\n"})
    changes = shop.json("changes")
    assert changes == json.loads(veltra_py.detect_changes(db, root))
    assert {c["path"] for c in changes} == {"app/new.py", "app/util.py"}

    # From a sub-folder the repository around it is meant; --project and -C name it from anywhere.
    in_folder = shop.run("status", "--json", cwd=shop.root / "app")
    assert json.loads(in_folder.stdout) == shop.json("--project", shop.name, "status")
    assert json.loads(shop.run("-C", str(shop.root), "status", "--json", cwd=shop.cache_dir).stdout) \
        == json.loads(veltra_py.index_status(db))

    assert shop.json("delete") is True
    assert not os.path.exists(db)
    assert shop.json("delete", expect=1) is False
    assert veltra_py.delete_project(db) is False
    assert shop.json("status", expect=1) == json.loads(veltra_py.index_status(db))


def test_exit_codes_and_error_lines(shop, cli_repo):
    cases = [
        (("search", "no-such-thing"), 1),
        (("search", "helper"), 0),
        (("callers", "handleOrder"), 0),
        (("callers", "test_checkout"), 1),
        (("callees", "no_such_function_anywhere"), 1),
        (("snippet", "nothing_like_this"), 1),
        (("grep", "zz_not_in_any_file"), 1),
        (("grep", "return"), 0),
        (("grep", "(unclosed"), 2),
        (("trace", "helper", "checkout"), 1),
        (("changes",), 1),
        (("arch",), 0),
        (("search",), 2),
        (("search", "x", "--limit", "-1"), 2),
        (("search", "x", "--max-degree", "many"), 2),
        (("frobnicate",), 2),
        (("--project", "vcli_never_indexed", "search", "x"), 2),
        (("--project", "vcli_never_indexed", "status"), 1),
        (("--project", "vcli_never_indexed", "delete"), 1),
        (("-C", "/nonexistent/folder", "status"), 2),
        (("index", "/nonexistent/folder"), 2),
    ]
    for arguments, code in cases:
        done = shop.run(*arguments)
        assert done.returncode == code, (arguments, done.returncode, done.stdout, done.stderr)
        if code == 2:
            lines = done.stderr.splitlines()
            assert len(lines) == 1 and lines[0].startswith("veltra: error: "), (arguments, done.stderr)
            assert "Traceback" not in done.stderr
        elif code == 0:
            assert done.stdout and not done.stderr, arguments

    version = shop.run("--version")
    assert version.returncode == 0 and version.stdout.strip() == f"veltra {veltra_py.__version__}"
    module = subprocess.run([sys.executable, "-m", "veltra", "--version"], capture_output=True, text=True)
    assert module.stdout == version.stdout

    # Human output when piped: one plain line per answer, no colour codes.
    lines = shop.run("callers", "helper", "--depth", "2").stdout.splitlines()
    assert lines == [f"{qn(shop, 'app/cart.py', 'Cart.total')}\tapp/cart.py:8",
                     f"  {qn(shop, 'app/cart.py', 'Cart.checkout')}\tapp/cart.py:11"]
    assert "\x1b[" not in shop.run("search", "").stdout


def test_ambiguous_name_lists_candidates(shop):
    candidates = [qn(shop, "app/cart.py", "log"), qn(shop, "app/util.py", "log")]
    for command in (("callers", "log"), ("callees", "log"), ("snippet", "log"), ("trace", "log", "fmt")):
        done = shop.run(*command)
        assert done.returncode == 2, command
        lines = done.stderr.splitlines()
        assert lines[0] == "veltra: error: 'log' is ambiguous: 2 candidates"
        assert [line.split("\t")[0].strip() for line in lines[1:]] == candidates
    answer = json.loads(shop.run("callers", "log", "--json").stdout)
    assert [node["qualified_name"] for node in answer["candidates"]] == candidates
    # A qualified name, or a name whose best label is unique, is not ambiguous.
    assert shop.run("snippet", candidates[1]).returncode == 0
    snippet = shop.run("snippet", "checkout", "--context", "0")
    assert snippet.stdout == "def checkout(cart):\n    return cart.checkout()\n"


def _hold(db_path, seconds):
    """A child process that holds the database exclusively for `seconds`; returns once it does."""
    script = ("import sqlite3, sys, time\n"
              "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
              "c.execute('PRAGMA locking_mode=EXCLUSIVE')\n"
              "c.execute('BEGIN EXCLUSIVE')\n"
              "print('held', flush=True)\n"
              "time.sleep(float(sys.argv[2]))\n"
              "c.execute('COMMIT')\n"
              "c.close()\n")
    child = subprocess.Popen([sys.executable, "-c", script, db_path, str(seconds)], stdout=subprocess.PIPE,
                             text=True)
    assert child.stdout.readline().strip() == "held"
    return child


def test_held_database_is_waited_for_then_reported(shop):
    expected = json.loads(veltra_py.index_status(shop.db_path))

    child = _hold(shop.db_path, 1.0)
    try:
        started = time.monotonic()
        done = shop.run("status", "--json", "--wait", "10")
        waited = time.monotonic() - started
    finally:
        child.wait()
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == expected
    assert 0.5 < waited < 10

    for command, arguments, env in [(("search", "cart"), ("--wait", "0.5"), {}),
                                    (("search", "cart"), (), {"VELTRA_LOCK_WAIT": "0.5"}),
                                    (("index",), ("--wait", "0.5"), {})]:
        child = _hold(shop.db_path, 30)
        try:
            started = time.monotonic()
            done = shop.run(*command, *arguments, **env)
            waited = time.monotonic() - started
        finally:
            child.kill()
            child.wait()
        assert done.returncode == 2
        assert done.stderr == f"veltra: error: another process holds the database {shop.db_path} (waited 0.5 s)\n"
        assert 0.5 <= waited < 5
    assert json.loads(veltra_py.index_status(shop.db_path)) == expected
    assert shop.cache_entries() == {f"{shop.name}.db"}


def test_same_folder_name_elsewhere_warns(shop, tmp_path):
    twin_root = tmp_path / "elsewhere" / shop.name
    twin_root.mkdir(parents=True)
    (twin_root / "main.py").write_text("def main():\n    pass\n")
    done = shop.run("search", "cart", cwd=twin_root)
    assert done.returncode == 0
    assert done.stderr == (f"veltra: warning: project '{shop.name}' was indexed from {shop.root}, not from "
                           f"{twin_root}; its answers are about that repository\n")
    done = shop.run("index", str(twin_root))
    assert done.returncode == 0
    assert done.stderr == f"veltra: warning: replaced project '{shop.name}' indexed from {shop.root} with {twin_root}\n"
    assert shop.run("search", "main", cwd=twin_root).stderr == ""


def test_index_on_a_terminal_draws_the_bar_and_a_summary(cli_repo):
    repo = cli_repo({f"pkg{i % 7}/mod{i}.py": f"def f{i}():\n    return f{max(i - 1, 0)}()\n" for i in range(300)})
    code, output = run_on_terminal([str(VELTRA), "index"], repo.root, repo.env())
    assert code == 0, output
    text = strip_ansi(output)
    for phase in ("discover", "parse", "resolve", "enrich", "write"):
        assert phase in text
    assert "300/300 files" in text and "100%" in text
    assert f"indexed {repo.name} ({repo.root}): 300 files, " in text
    assert "edges: CONTAINS_FILE" in text or "edges: CALLS" in text
    assert "\x1b[" in output

    # Not a terminal: no bar at all, only the summary.
    done = repo.run("index")
    assert done.returncode == 0 and done.stderr == ""
    assert done.stdout.startswith(f"indexed {repo.name} ({repo.root}): 300 files, ")

    # Tables are coloured on a terminal, unless NO_COLOR is set.
    colour = re.compile(r"\x1b\[[0-9;]*(3[0-9]|9[0-7])m")
    for env, coloured in (({}, True), ({"NO_COLOR": "1"}, False)):
        code, output = run_on_terminal([str(VELTRA), "search", "pkg1/mod1.py::f1"], repo.root, repo.env(**env))
        assert code == 0 and f"{repo.name}::pkg1/mod1.py::f1" in strip_ansi(output)
        assert bool(colour.search(output)) == coloured


def test_internal_fault_and_interrupt_are_reported_in_one_line(shop, monkeypatch):
    import io

    from veltra import _engine, cli

    monkeypatch.setenv("VELTRA_CACHE_DIR", str(shop.cache_dir))
    for raised, code, line in [
            (_engine.InternalFault("invariant broken"), 2, "veltra: error: internal fault: invariant broken"),
            (KeyboardInterrupt(), 130, "veltra: interrupted"),
            (MemoryError(), 2, "veltra: error: MemoryError")]:
        def fail(*args, **kwargs):
            raise raised

        monkeypatch.setattr(_engine, "search_nodes", fail)
        out, err = io.StringIO(), io.StringIO()
        assert cli.main(["-C", str(shop.root), "search", "cart"], out, err) == code
        assert (out.getvalue(), err.getvalue()) == ("", line + "\n")
