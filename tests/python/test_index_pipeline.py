"""index_repository end to end: the graph it stores, read back with sqlite3."""
import json
import os

import veltra_py
from support import StoredGraph


def index(repo, mode="full"):
    result = json.loads(veltra_py.index_repository(str(repo.root), mode))
    assert list(result) == ["project_name", "node_count", "edge_count", "elapsed_ms"]
    assert result["project_name"] == repo.project
    assert isinstance(result["elapsed_ms"], int) and result["elapsed_ms"] >= 0
    return result


def stored(repo, result=None) -> StoredGraph:
    graph = StoredGraph(str(repo.db_path))
    if result is not None:
        assert (result["node_count"], result["edge_count"]) == (len(graph.by_id), len(graph.edges))
    return graph


def test_structure_ids_names_paths_and_containment(new_repo):
    repo = new_repo({"a/b/c.py": "def f():\n    pass\n", "a/d.py": "class D:\n    def m(self):\n        pass\n"})
    result = index(repo)
    graph = stored(repo, result)
    p = repo.project
    expected = [
        (1, "Project", p, p, None, 0, 0),
        (2, "File", "c.py", f"{p}::a/b/c.py::__file__", f"{repo.root}/a/b/c.py", 0, 0),
        (3, "Folder", "b", f"{p}::__folder__::a/b", None, 0, 0),
        (4, "Folder", "a", f"{p}::__folder__::a", None, 0, 0),
        (5, "File", "d.py", f"{p}::a/d.py::__file__", f"{repo.root}/a/d.py", 0, 0),
        (6, "Function", "f", f"{p}::a/b/c.py::f", "a/b/c.py", 1, 2),
        (7, "Class", "D", f"{p}::a/d.py::D", "a/d.py", 1, 3),
        (8, "Method", "m", f"{p}::a/d.py::D.m", "a/d.py", 2, 3),
    ]
    assert [(n.id, n.label, n.name, n.qualified_name, n.file_path, n.line_start, n.line_end)
            for n in graph.ordered_nodes()] == expected
    assert all(not n.properties for n in graph.ordered_nodes())
    assert graph.edge_set() == {
        (p, f"{p}::__folder__::a", "CONTAINS_FOLDER"),
        (f"{p}::__folder__::a", f"{p}::__folder__::a/b", "CONTAINS_FOLDER"),
        (f"{p}::__folder__::a/b", f"{p}::a/b/c.py::__file__", "CONTAINS_FILE"),
        (f"{p}::__folder__::a", f"{p}::a/d.py::__file__", "CONTAINS_FILE"),
        (f"{p}::a/b/c.py::__file__", f"{p}::a/b/c.py::f", "CONTAINS_FILE"),
        (f"{p}::a/d.py::__file__", f"{p}::a/d.py::D", "CONTAINS_FILE"),
        (f"{p}::a/d.py::__file__", f"{p}::a/d.py::D.m", "CONTAINS_FILE"),
    }
    assert all(e.confidence is None and not e.properties for e in graph.edges)
    for rel_path in ("a/b/c.py", "a/d.py"):
        stat = (repo.root / rel_path).stat()
        assert graph.file_hashes[f"{p}::{rel_path}"] == (int(stat.st_mtime), stat.st_size)


def test_single_file_at_the_root(new_repo):
    repo = new_repo({"main.py": "import os\n\ndef main():\n    run()\n\ndef run():\n    pass\n"})
    graph = stored(repo, index(repo))
    p, file_qn = repo.project, f"{repo.project}::main.py::__file__"
    assert [(n.id, n.qualified_name) for n in graph.ordered_nodes()] == [
        (1, p), (2, file_qn), (3, f"{p}::main.py::main"), (4, f"{p}::main.py::run")]
    assert graph.edge_set("CONTAINS_FILE", "CONTAINS_FOLDER") == {
        (p, file_qn, "CONTAINS_FILE"),
        (file_qn, f"{p}::main.py::main", "CONTAINS_FILE"),
        (file_qn, f"{p}::main.py::run", "CONTAINS_FILE"),
    }
    assert graph.calls() == {(f"{p}::main.py::main", f"{p}::main.py::run"): 0.9}


def test_typescript_overload_signature_merges_into_the_implementation(new_repo):
    repo = new_repo({"src/pick.ts": "export function pick(a: string): string;\n"
                                    "export function pick(a: number): number;\n"
                                    "export function pick(a: any) {\n  return a;\n}\n"})
    graph = stored(repo, index(repo))
    picks = [n for n in graph.by_id.values() if n.name == "pick"]
    assert [(n.qualified_name, n.label, n.line_start, n.line_end) for n in picks] == [
        (f"{repo.project}::src/pick.ts::pick", "Function", 3, 5)]
    assert len(graph.edge_set("CONTAINS_FILE")) == 2  # folder -> file, file -> pick


def test_route_properties_from_decorators_and_from_calls(new_repo):
    repo = new_repo({
        "0_types.py": "class list:\n    pass\n",
        "api.py": "@app.get('/items')\n@app.post('/items')\ndef items():\n    pass\n\n"
                  "@app.get('/users')\n@app.get('/users')\ndef users():\n    pass\n\n"
                  "@app.route('/v1/old')\n@app.put('/v2/new')\ndef moved():\n    pass\n",
        "handlers.js": "function list() {}\nclass Ctrl {\n  create() {}\n}\n",
        "server.js": "app.get('/list', list);\nrouter.post('/items', ctrl.create);\n"
                     "app.delete('/gone', missing);\napp.patch('/anon', function () {});\n",
        "z.py": "def list():\n    pass\n",
    })
    graph = stored(repo, index(repo))
    p = repo.project
    routed = {n.qualified_name: n.properties for n in graph.by_id.values()
              if n.properties and n.label in ("Function", "Method")}
    assert routed == {
        f"{p}::api.py::items": {"route_path": "/items", "route_method": "GET,POST"},
        f"{p}::api.py::users": {"route_path": "/users", "route_method": "GET"},
        f"{p}::api.py::moved": {"route_path": "/v2/new", "route_method": "GET,PUT"},
        # The first Function or Method of that name in node order: not the earlier class, not z.py.
        f"{p}::handlers.js::list": {"route_path": "/list", "route_method": "GET"},
        f"{p}::handlers.js::Ctrl.create": {"route_path": "/items", "route_method": "POST"},
    }


def test_call_resolution_strategies(new_repo):
    repo = new_repo({
        "util.py": "def load():\n    pass\n",
        "main.py": "from util import load\nload()\n",
        "pkg/util.py": "def fetch():\n    pass\n",
        "pkg/main.py": "from pkg.util import fetch\n\ndef go():\n"
                       + "    fetch()\n" * 10 + "    Model()\n    print(go)\n",
        "pkg/model.py": "class Model:\n    def save(self):\n        self.save()\n",
        "a/x.py": "def run():\n    pass\n",
        "a/y.py": "def run():\n    pass\n\ndef here():\n    run()\n",
        "b/z.py": "def run():\n    pass\n",
        "a/w.py": "def main():\n    run()\n",
    })
    graph = stored(repo, index(repo))
    p = repo.project
    assert graph.calls() == {
        (f"{p}::main.py::__file__", f"{p}::util.py::load"): 0.95,
        (f"{p}::pkg/main.py::go", f"{p}::pkg/util.py::fetch"): 0.75,
        (f"{p}::pkg/main.py::go", f"{p}::pkg/model.py::Model"): 0.75,
        (f"{p}::pkg/model.py::Model.save", f"{p}::pkg/model.py::Model.save"): 0.9,
        (f"{p}::a/w.py::main", f"{p}::a/y.py::run"): 0.55,
        (f"{p}::a/y.py::here", f"{p}::a/y.py::run"): 0.9,
    }


def test_empty_repository_touches_nothing(new_repo):
    repo = new_repo({"README.md": "# nothing to index\n", "setup.PY": "x = 1\n"})
    result = index(repo)
    assert (result["node_count"], result["edge_count"]) == (0, 0)
    assert not repo.db_path.exists()

    repo.write({"app.py": "def f():\n    pass\n"})
    index(repo)
    before = repo.db_path.read_bytes()
    (repo.root / "app.py").unlink()
    assert index(repo)["node_count"] == 0
    assert repo.db_path.read_bytes() == before


def test_reindex_replaces_the_whole_graph(new_repo):
    repo = new_repo({"old.py": "def gone():\n    pass\n"})
    index(repo)
    (repo.root / "old.py").unlink()
    repo.write({"new.py": "def kept():\n    pass\n"})
    graph = stored(repo, index(repo))
    assert sorted(n.name for n in graph.by_id.values()) == sorted([repo.project, "new.py", "kept"])
    assert repo.db_path.stat().st_mode & 0o777 == 0o600


def test_the_landed_database_is_an_ordinary_rollback_journal_file(new_repo):
    import sqlite3
    repo = new_repo({"a.py": "def f():\n    g()\n\ndef g():\n    pass\n", "b.py": "def f():\n    pass\n"})
    index(repo)
    assert repo.db_path.read_bytes()[18:20] == b"\x01\x01"
    connection = sqlite3.connect(repo.db_path)
    try:
        assert connection.execute("PRAGMA journal_mode").fetchone() == ("delete",)
        assert connection.execute("PRAGMA integrity_check").fetchone() == ("ok",)
    finally:
        connection.close()
    assert [name for name in os.listdir(repo.db_path.parent) if name.startswith(repo.db_path.name)] == [
        repo.db_path.name]
