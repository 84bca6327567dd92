"""veltra._engine as the package sees it: its surface, the same answers as veltra_py on the same
database, one process state shared with veltra_py, typed traces, and progress reports."""

import json
import subprocess
import sys
import threading
import time
from collections import deque

import pytest
import veltra
import veltra._engine as engine
import veltra_py

from support import SHOP, VELTRA_PY_SIGNATURES, all_nodes, stored_adjacency, stored_tables, write_tree

# The queries veltra._engine shares with veltra_py keep veltra_py's signatures; the rest are its own.
TEXT_SIGNATURES = {
    "index": '(path, mode="full", progress=None, cache_dir=None, rebuild=False)',
    "trace": "(db_path, qualified_name, direction, depth, edge_types, limit=None)",
    "export": '(db_path, level="file", edge_types=None, around=None, depth=2)',
    "search_code": "(db_path, repo_path, pattern, limit=None, ignore_case=False, literal=False, globs=())",
    **{name: signature for name, signature in VELTRA_PY_SIGNATURES.items()
       if name not in ("index_repository", "search_code")},
}
PHASES = ["discover", "parse", "resolve", "enrich", "write"]


@pytest.fixture(scope="module")
def shop(tmp_path_factory):
    """SHOP indexed by _engine into a cache directory of its own: (repo, db, cache directory)."""
    base = tmp_path_factory.mktemp("engine")
    repo, cache = base / "engshop", base / "cache"
    write_tree(repo, SHOP)
    result = json.loads(engine.index(str(repo), cache_dir=str(cache)))
    assert result["project_name"] == "engshop"
    return repo, str(cache / "engshop.db"), cache


def test_surface():
    public = sorted(name for name in vars(engine) if not name.startswith("__"))
    assert public == sorted(list(TEXT_SIGNATURES) + ["Cancelled", "InternalFault"])
    for name, signature in TEXT_SIGNATURES.items():
        assert getattr(engine, name).__text_signature__ == signature, name
    assert engine.__version__ == veltra_py.__version__ == veltra.__version__
    assert veltra.Cancelled is engine.Cancelled
    assert issubclass(veltra.Cancelled, Exception) and veltra.Cancelled.__module__ == "veltra"
    assert issubclass(engine.InternalFault, BaseException) and not issubclass(engine.InternalFault, Exception)


def test_index_is_table_identical_to_veltra_py(shop):
    repo, db, _ = shop
    reference = json.loads(veltra_py.index_repository(str(repo)))
    try:
        assert reference["project_name"] == "engshop"
        assert stored_tables(db) == stored_tables("/tmp/veltra/engshop.db")
    finally:
        veltra_py.delete_project("/tmp/veltra/engshop.db")


def test_every_query_answers_as_veltra_py(shop):
    repo, db, cache = shop
    users = "engshop::app/users.py::"
    calls = [
        ("search_nodes", (db, "user"), {}),
        ("search_nodes", (db, ""), {"label": "Function", "limit": 7, "name_pattern": r"^\w+$", "max_degree": 9,
                                     "exclude_entry_points": True, "relationship": "CALLS"}),
        ("trace_path", (db, users + "main", users + "persist"), {}),
        ("trace_path", (db, users + "main", users + "persist", 1), {}),
        ("trace_fan", (db, users + "get_user"), {}),
        ("trace_fan", (db, users + "get_user", "inbound", 1), {}),
        ("trace_fan_with_body", (db, "get_user", str(repo)), {"include_body": True}),
        ("get_snippet", (db, users + "persist", str(repo)), {"context_lines": 1}),
        ("get_snippet", (db, "engshop::nothing", str(repo)), {}),
        ("get_architecture", (db, "engshop"), {}),
        ("detect_changes", (db, str(repo)), {}),
        ("index_status", (db,), {}),
        ("list_projects", (str(cache),), {}),
        ("get_graph_schema", (db,), {}),
        ("manage_adr", (db, "list", "{}"), {}),
    ]
    for name, args, kwargs in calls:
        assert getattr(engine, name)(*args, **kwargs) == getattr(veltra_py, name)(*args, **kwargs), name
    for function in (engine.trace_fan, veltra_py.trace_fan):
        with pytest.raises(TypeError, match="argument 'depth'"):
            function(db, "x", "both", "3")
    missing = str(cache / "missing" / "x.db")
    with pytest.raises(RuntimeError) as ours:
        engine.search_nodes(missing, "x")
    with pytest.raises(RuntimeError) as theirs:
        veltra_py.search_nodes(missing, "x")
    assert str(ours.value) == str(theirs.value)


def test_delete_project_answers_a_bool(tmp_path):
    db = tmp_path / "gone.db"
    assert engine.delete_project(str(db)) is False
    db.write_bytes(b"")
    assert engine.delete_project(str(db)) is True
    assert not db.exists()


def expected_trace(db, qualified_name, direction, depth, types, limit=None):
    """Breadth-first over the stored adjacency lists, following only `types`."""
    outgoing, incoming = stored_adjacency(db)
    nodes = {node["id"]: node for node in all_nodes(db)}
    root = next((n for n in nodes.values() if n["qualified_name"] == qualified_name), None)
    if root is None or limit == 0:
        return []
    reached, visited, queue = [(qualified_name, 0, None)], {root["id"]}, deque([(root["id"], 0)])
    while queue and (limit is None or len(reached) < limit):
        current, distance = queue.popleft()
        if distance >= depth:
            continue
        edges = (outgoing.get(current, []) if direction in ("outbound", "both") else []) + \
                (incoming.get(current, []) if direction in ("inbound", "both") else [])
        for source, target, store_name in edges:
            if store_name not in types:
                continue
            neighbour = source if source != current else target
            if neighbour in visited:
                continue
            visited.add(neighbour)
            reached.append((nodes[neighbour]["qualified_name"], distance + 1, store_name))
            if limit is not None and len(reached) >= limit:
                break
            queue.append((neighbour, distance + 1))
    return reached


@pytest.mark.parametrize("name, direction, depth, types, limit", [
    ("get_user", "inbound", 5, ["CALLS"], None),
    ("get_user", "outbound", 5, ["CALLS"], None),
    ("get_user", "both", 2, ["CALLS", "CONTAINS_FILE"], None),
    ("get_user", "both", 3, ["CALLS", "CONTAINS_FILE", "CONTAINS_FOLDER"], 4),
    ("maintain", "outbound", 9, ["CALLS"], None),
    ("get_user", "both", 3, ["NO_SUCH_TYPE"], None),
    ("get_user", "both", 3, [], 0),
])
def test_trace_follows_only_the_given_edge_types(shop, name, direction, depth, types, limit):
    _, db, _ = shop
    qualified_name = f"engshop::app/users.py::{name}"
    answer = json.loads(engine.trace(db, qualified_name, direction, depth, types, limit))
    summary = [(e["node"]["qualified_name"], e["depth"], e["edge"] and e["edge"]["edge_type"]) for e in answer]
    expected = expected_trace(db, qualified_name, direction, depth, set(types), limit)
    display = {"CALLS": "Calls", "CONTAINS_FILE": "ContainsFile", "CONTAINS_FOLDER": "ContainsFolder"}
    assert summary == [(qn, d, t and display[t]) for qn, d, t in expected]
    if limit is None and types == ["CALLS"] and direction == "inbound":
        assert len(summary) > 2  # the oracle is not trivially empty


def test_trace_of_a_missing_name_and_bad_edge_types(shop):
    _, db, _ = shop
    assert engine.trace(db, "engshop::nothing", "both", 3, ["CALLS"]) == "[]"
    with pytest.raises(TypeError, match="argument 'edge_types'"):
        engine.trace(db, "x", "both", 3, "CALLS")
    with pytest.raises(TypeError, match="argument 'edge_types'"):
        engine.trace(db, "x", "both", 3, ["CALLS", 3])


# ---------------------------------------------------------------------------------------------
# A larger generated repository, for runs that last long enough to watch


def write_large_repo(root, files=1200, functions=25):
    """Python files with many same-named functions (long similarity pass and write) that call each other."""
    for index in range(files):
        body = "".join(
            f"def f{k}(x):\n    y = x + {k}\n    if y > 3:\n        return f{(k + 1) % functions}(y - 1)\n"
            f"    return [v * 2 for v in range(y)]\n\n\n" for k in range(functions))
        body += f"class C{index}:\n" + "".join(f"    def m{k}(self):\n        return f{k}(1)\n\n" for k in range(10))
        path = root / f"pkg{index % 20}" / f"mod{index}.py"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(body)
    return root


@pytest.fixture(scope="module")
def large_repo(tmp_path_factory):
    return write_large_repo(tmp_path_factory.mktemp("large") / "englarge")


def test_progress_reports_every_phase_in_order(shop, tmp_path):
    repo, _, _ = shop
    reports = []
    engine.index(str(repo), progress=lambda *report: reports.append(report), cache_dir=str(tmp_path))
    phases = [phase for phase, _, _ in reports]
    assert [p for i, p in enumerate(phases) if i == 0 or phases[i - 1] != p] == PHASES
    files = len(SHOP)
    assert ("parse", 0, files) in reports and ("parse", files, files) in reports
    assert ("enrich", 0, 3) in reports and ("enrich", 3, 3) in reports
    for phase, done, total in reports:
        assert phase in ("parse", "enrich") or (done, total) == (0, 0)


def test_index_releases_the_lock_and_shares_the_busy_flag(large_repo, tmp_path):
    """While _engine.index runs, another Python thread runs, and veltra_py sees the pipeline busy."""
    started = threading.Event()
    outcome = {}

    def progress(phase, done, total):
        if phase == "parse":
            started.set()
        return not outcome.get("stop", False)

    def run():
        try:
            engine.index(str(large_repo), progress=progress, cache_dir=str(tmp_path))
        except BaseException as error:  # noqa: B902 - the outcome is checked below
            outcome["error"] = error

    worker = threading.Thread(target=run)
    worker.start()
    try:
        assert started.wait(60)
        ticks = 0
        deadline = time.monotonic() + 0.3
        while time.monotonic() < deadline:
            ticks += 1
        assert ticks > 1000
        with pytest.raises(RuntimeError, match="^Pipeline busy — another index is running$"):
            veltra_py.index_repository(str(tmp_path))
    finally:
        outcome["stop"] = True
        worker.join(60)
    assert isinstance(outcome.get("error"), veltra.Cancelled)
    assert not (tmp_path / "englarge.db").exists()
    assert [p.name for p in tmp_path.iterdir()] == []


@pytest.mark.parametrize("query", [engine.get_graph_schema, lambda db: engine.export(db, "definition")])
def test_queries_release_the_lock(shop, query):
    """A thread calling a query in a loop leaves the main thread free to count."""
    _, db, _ = shop
    stop = threading.Event()

    def query_loop():
        while not stop.is_set():
            query(db)

    worker = threading.Thread(target=query_loop)
    worker.start()
    try:
        time.sleep(0.05)
        switch_interval = sys.getswitchinterval()
        sys.setswitchinterval(1.0)  # the main thread would otherwise get its turn anyway
        try:
            ticks, deadline = 0, time.monotonic() + 0.3
            while time.monotonic() < deadline:
                ticks += 1
        finally:
            sys.setswitchinterval(switch_interval)
    finally:
        stop.set()
        worker.join()
    assert ticks > 1000


def test_progress_argument_is_checked():
    with pytest.raises(TypeError, match="argument 'progress': 'int' object is not callable"):
        engine.index("/nonexistent", progress=3)


def test_one_file_errors_name_the_file(tmp_path):
    repo = tmp_path / "engbad"
    write_tree(repo, {"ok.py": "x = 1\n", "sub/bad.py": b"x = '\xff'\n"})
    with pytest.raises(RuntimeError) as ours:
        engine.index(str(repo), cache_dir=str(tmp_path / "cache"))
    with pytest.raises(RuntimeError) as theirs:
        veltra_py.index_repository(str(repo))
    assert str(ours.value) == f"{theirs.value} (file: sub/bad.py)"


def test_cache_dir_has_the_same_safety_rules(tmp_path):
    repo = tmp_path / "engsafe"
    write_tree(repo, {"a.py": "def a():\n    pass\n"})
    (tmp_path / "real").mkdir()
    (tmp_path / "link").symlink_to(tmp_path / "real")
    with pytest.raises(RuntimeError, match="is a symbolic link"):
        engine.index(str(repo), cache_dir=str(tmp_path / "link"))
    (tmp_path / "file").write_text("")
    with pytest.raises(RuntimeError, match="exists but is not a directory"):
        engine.index(str(repo), cache_dir=str(tmp_path / "file"))
    created = tmp_path / "new" / "cache"
    assert json.loads(engine.index(str(repo), cache_dir=str(created)))["node_count"] > 0
    assert (created / "engsafe.db").is_file() and created.stat().st_mode & 0o777 == 0o700


def test_modules_share_one_core_library():
    probe = subprocess.run(
        [sys.executable, "-c", "import veltra_py, veltra._engine, sys;"
         "print('\\n'.join(l.split()[-1] for l in open('/proc/self/maps') if 'libveltra_core' in l))"],
        capture_output=True, text=True, check=True)
    assert len(set(probe.stdout.split())) == 1
