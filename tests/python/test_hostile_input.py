"""Hostile repositories, files and arguments. Every call that could crash, block or run away runs in a
child process, so that it fails its test instead of taking the test run down with it."""
import json
import os
import sqlite3
import subprocess
import sys
import textwrap

import pytest
import veltra_py

from support import SANITIZED


def run_child(code: str, *args: str, timeout: float = 120, limit_bytes: int = 0) -> subprocess.CompletedProcess:
    """Runs `code` in a fresh interpreter that has imported veltra_py; sys.argv[1:] are `args`. With
    `limit_bytes`, the child's address space is capped (RLIMIT_AS)."""
    prelude = "import json, sys, veltra_py\n"
    if limit_bytes and SANITIZED:
        pytest.skip("AddressSanitizer's shadow memory does not fit under an address-space cap")
    if limit_bytes:
        prelude += f"import resource\nresource.setrlimit(resource.RLIMIT_AS, ({limit_bytes}, {limit_bytes}))\n"
    return subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code), *args],
                          capture_output=True, text=True, timeout=timeout, env=dict(os.environ))


INDEX = """
try:
    print(json.dumps({"ok": json.loads(veltra_py.index_repository(sys.argv[1]))}))
except RuntimeError as error:
    print(json.dumps({"error": str(error)}))
"""


def index_in_child(root, **limits) -> dict:
    child = run_child(INDEX, str(root), **limits)
    assert child.returncode == 0, f"child died ({child.returncode}): {child.stderr[-2000:]}"
    return json.loads(child.stdout)


def deeply_nested_python(depth: int) -> str:
    # An unbalanced ')' and a backtick leave the scanner an odd number of state bytes before its
    # indent stack.
    return "`\nclass C:\n  )\n" + "".join(" " * (1 + i) + f"def g{i}():\n" for i in range(depth))


def test_scanner_state_of_deeply_nested_python_stays_in_its_buffer(new_repo):
    repo = new_repo({"m.py": deeply_nested_python(520)})
    answer = index_in_child(repo.root)
    assert "ok" in answer and answer["ok"]["node_count"] > 500


def test_parse_over_the_memory_budget_fails_the_index_and_keeps_the_previous_database(new_repo):
    repo = new_repo({"app.js": "function app() {}\n"})
    assert "ok" in index_in_child(repo.root)
    before = repo.db_path.read_bytes()
    # Parsing this line needs several GiB; the child may hold 3 GB of address space in all.
    repo.write({"big.js": "var a=" + "a+" * 10_000_000 + "1;"})
    answer = index_in_child(repo.root, limit_bytes=3 * 10**9)
    assert answer == {"error": "Parse error: big.js: parsing needs more than 1024 MiB (the per-file parse "
                               "memory limit); list the file in .ignore to leave it out"}
    assert repo.db_path.read_bytes() == before


# Stands in for git: the index runs it after its check of the old database and before writing the
# new one. It tells the test it is running and waits until the test has a reader on the database.
FAKE_GIT = """#!/bin/sh
touch "$SIGNAL_DIR/git-started"
while [ ! -f "$SIGNAL_DIR/reader-ready" ]; do sleep 0.01; done
exit 1
"""

READER = """
import sqlite3, sys
connection = sqlite3.connect(sys.argv[1], isolation_level=None)
connection.execute("PRAGMA locking_mode=EXCLUSIVE")
connection.execute("BEGIN EXCLUSIVE")
old = connection.execute("SELECT count(*) FROM nodes").fetchone()[0]
print(old, flush=True)
sys.stdin.read()
"""


def test_a_reader_that_opens_the_database_during_the_index_does_not_cost_the_index(new_repo, tmp_path):
    repo = new_repo({"app.py": "def f():\n    pass\n"})
    (repo.root / ".git").mkdir()
    assert "ok" in index_in_child(repo.root)
    repo.write({"more.py": "def g():\n    pass\n"})

    bin_dir, signals = tmp_path / "bin", tmp_path / "signals"
    bin_dir.mkdir(), signals.mkdir()
    (bin_dir / "git").write_text(FAKE_GIT)
    (bin_dir / "git").chmod(0o755)
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", SIGNAL_DIR=str(signals))
    indexer = subprocess.Popen([sys.executable, "-c", "import json, sys, veltra_py\n" + textwrap.dedent(INDEX),
                                str(repo.root)], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    reader = None
    try:
        while not (signals / "git-started").exists():
            assert indexer.poll() is None, indexer.communicate()
        reader = subprocess.Popen([sys.executable, "-c", READER, str(repo.db_path)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        assert reader.stdout.readline().strip() == "3"
        (signals / "reader-ready").touch()
        out, err = indexer.communicate(timeout=120)
    finally:
        if reader:
            reader.stdin.close()
            reader.wait(timeout=30)
        if indexer.poll() is None:
            indexer.kill()
    assert indexer.returncode == 0, err
    assert json.loads(out)["ok"]["node_count"] == 5
    with sqlite3.connect(f"file:{repo.db_path}?mode=ro", uri=True) as connection:
        assert connection.execute("SELECT count(*) FROM nodes").fetchone()[0] == 5


SNIPPET = """
try:
    print(json.dumps({"ok": json.loads(veltra_py.get_snippet(sys.argv[1], sys.argv[2], sys.argv[3], 0))}))
except RuntimeError as error:
    print(json.dumps({"error": str(error)}))
"""

BODIES = """
import os
def read_bytes():
    with open("/proc/self/io") as io:
        return int(next(line for line in io if line.startswith("rchar:")).split()[1])
before = read_bytes()
fan = json.loads(veltra_py.trace_fan_with_body(sys.argv[1], sys.argv[2], sys.argv[3], "outbound", 30, True))
print(json.dumps({"bodies": {entry["node"]["qualified_name"]: entry.get("body") for entry in fan},
                  "read": read_bytes() - before}))
"""


def query_in_child(code, *args, limit_bytes=2 * 10**9):
    child = run_child(code, *map(str, args), timeout=60, limit_bytes=limit_bytes)
    assert child.returncode == 0, f"child died ({child.returncode}): {child.stderr[-2000:]}"
    return json.loads(child.stdout)


def test_snippets_and_bodies_read_regular_files_only_and_keep_only_the_lines_they_need(index_tree):
    source = "def f():\n    return g()\n\n\ndef g():\n    return 1\n"
    repo, db = index_tree({"fifo.py": source, "zero.py": source, "sparse.py": source, "bad.py": source})
    os.unlink(repo / "fifo.py")
    os.mkfifo(repo / "fifo.py")
    os.unlink(repo / "zero.py")
    os.symlink("/dev/zero", repo / "zero.py")
    with open(repo / "sparse.py", "r+b") as sparse:
        sparse.truncate(3 * 2**30 // 2)  # a hole of NUL bytes after the source: one 1.5 GB last line
    with open(repo / "bad.py", "ab") as bad:
        bad.write(b"x = 1\n" * 100_000 + b"\xff\n")

    project = repo.name

    def bodies(name):
        # Functions of the same name in other files are reached too (SimilarTo edges).
        answer = query_in_child(BODIES, db, f"{project}::{name}::f", repo, limit_bytes=10**9)["bodies"]
        return [answer[f"{project}::{name}::f"], answer[f"{project}::{name}::g"]]

    for name in ("fifo.py", "zero.py"):
        assert query_in_child(SNIPPET, db, f"{project}::{name}::f", repo) == {
            "error": f"IO error: {repo}/{name} is not a regular file"}
        assert bodies(name) == [None, None]

    assert query_in_child(SNIPPET, db, f"{project}::sparse.py::g", repo, limit_bytes=10**9)["ok"]["content"] == \
        "def g():\n    return 1"
    assert bodies("sparse.py") == ["def f():\n    return g()", "def g():\n    return 1"]

    assert query_in_child(SNIPPET, db, f"{project}::bad.py::f", repo) == {
        "error": "IO error: stream did not contain valid UTF-8"}
    assert bodies("bad.py") == [None, None]


def test_bodies_read_each_file_once_per_call(index_tree):
    chain = "".join(f"def f{i}():\n    return f{i + 1}()\n\n" for i in range(20)) + "def f20():\n    pass\n"
    padding = "PADDING = '" + "x" * 1_000_000 + "'\n"
    repo, db = index_tree({"chain.py": chain + padding})
    size = (repo / "chain.py").stat().st_size
    answer = query_in_child(BODIES, db, f"{repo.name}::chain.py::f0", repo)
    assert answer["bodies"][f"{repo.name}::chain.py::f3"] == "def f3():\n    return f4()"
    assert len(answer["bodies"]) == 21
    assert answer["read"] < 3 * size


def test_name_patterns_too_big_for_the_default_regex_budget_still_filter(index_tree):
    long_name = "x" * 1000
    repo, db = index_tree({"names.py": f"def {long_name}():\n    pass\n\n\ndef short():\n    pass\n"})
    for pattern in (r"\w{1000}", r"(?:\w{100}){10}"):
        found = json.loads(veltra_py.search_nodes(db, "", name_pattern=pattern, limit=100))
        assert [node["name"] for node in found] == [long_name], pattern

    # Far beyond the budget: counts as not compiling, so every node passes, without the parse of
    # its 600 MB of rewritten text.
    child = run_child("print(len(json.loads(veltra_py.search_nodes(sys.argv[1], '', name_pattern='\\\\w' * 50000))))",
                      db, timeout=60, limit_bytes=10**9)
    assert child.returncode == 0, child.stderr[-2000:]
    assert int(child.stdout) == 4
