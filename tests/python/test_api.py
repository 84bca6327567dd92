"""The typed API as a Python user meets it: records equal to the module's answers, plain-name
resolution as the module resolves plain names, AmbiguousName, cancelling an index, a held database,
and the warning when another repository's graph answers."""
import json
import os
import uuid
import warnings

import pytest

import veltra
import veltra_py
from veltra._records import to_json

from test_cli import SHOP, _hold


@pytest.fixture
def shop(tmp_path):
    root = tmp_path / f"vapi_{uuid.uuid4().hex[:10]}"
    for rel_path, content in SHOP.items():
        (root / rel_path).parent.mkdir(parents=True, exist_ok=True)
        (root / rel_path).write_text(content)
    project = veltra.Project(root, cache_dir=tmp_path / "cache")
    project.index()
    return project


def test_version_and_exports():
    assert veltra.__version__ == veltra_py.__version__
    assert issubclass(veltra.Cancelled, Exception)
    assert not hasattr(veltra, "veltra_py")


@pytest.mark.parametrize("path, name", [
    ("/src/shop", "shop"), ("/src/shop/", "shop"), ("/src/shop/.", "shop"), ("shop", "shop"), ("/x/./y", "y"),
    ("/", "/"), ("", ""), (".", "."), ("./", "./"), ("a/..", "a/.."), ("/src/caf\udce9", "caf\ufffd"),
])
def test_project_name_from_path(path, name):
    assert veltra.project_name_from_path(path) == name


def test_project_name_agrees_with_an_index_run(tmp_path):
    root = tmp_path / f"vapi_{uuid.uuid4().hex[:10]}"
    root.mkdir()
    (root / "a.py").write_text("def a():\n    pass\n")
    for spelled in (f"{root}/", f"{root}/."):
        result = json.loads(veltra_py.index_repository(spelled))
        assert veltra_py.delete_project(f"/tmp/veltra/{result['project_name']}.db")
        assert result["project_name"] == veltra.project_name_from_path(spelled) == root.name
        assert veltra.Project(spelled, cache_dir=tmp_path).name == root.name


def test_records_equal_the_module_answers(shop):
    db, root = shop.db_path, shop.path
    assert to_json(shop.search("")) == json.loads(veltra_py.search_nodes(db, ""))
    nodes = shop.search("order", label="Function", limit=1)
    assert [type(n) for n in nodes] == [veltra.Node] and nodes[0].name == "formatOrder"
    start = f"{shop.name}::app/cart.py::Cart.checkout"
    assert to_json(shop.fan(start, depth=2, include_body=True)) == \
        json.loads(veltra_py.trace_fan_with_body(db, start, root, "both", 2, True))
    assert to_json(shop.trace(start, direction="outbound", depth=2)) == \
        json.loads(veltra_py.trace_fan(db, start, "outbound", 2))
    path = shop.shortest_path("checkout", "helper")
    assert path and isinstance(path[1].edge, veltra.Edge)
    assert to_json(path) == json.loads(veltra_py.trace_path(db, f"{shop.name}::app/cart.py::checkout",
                                                            f"{shop.name}::app/util.py::helper"))
    assert to_json(shop.snippet(start)) == json.loads(veltra_py.get_snippet(db, start, root))
    assert shop.snippet("no_such_name") is None
    assert to_json(shop.architecture()) == json.loads(veltra_py.get_architecture(db, shop.name))
    assert to_json(shop.schema()) == json.loads(veltra_py.get_graph_schema(db))
    assert to_json(shop.status()) == json.loads(veltra_py.index_status(db))
    assert shop.changes() == []
    assert to_json(veltra.list_projects(shop.cache_dir)) == json.loads(veltra_py.list_projects(shop.cache_dir))
    assert sum(shop.edge_counts().values()) == shop.status().edge_count
    assert shop.delete() is True and shop.delete() is False
    with pytest.raises(veltra.NotIndexed):
        shop.search("")
    assert not os.path.exists(db)


@pytest.mark.parametrize("name", ["helper", "checkout", "Cart", "total", "place", "fmt", "Service", "handle",
                                  "log", "LOG", "order", "", "zzz_none", "__init__", "cart"])
def test_plain_names_resolve_as_the_module_resolves_them(shop, name):
    picked = json.loads(veltra_py.trace_fan_with_body(shop.db_path, name, shop.path, "both", 0))
    module_choice = picked[0]["node"]["qualified_name"] if picked else None
    try:
        resolved = shop.resolve(name)
    except veltra.AmbiguousName as error:
        candidates = error.candidates
        assert len(candidates) > 1 and error.name == name
        assert candidates[0].qualified_name == module_choice
        assert len({n.label for n in candidates}) == 1
        assert [n.qualified_name for n in candidates] == sorted(n.qualified_name for n in candidates)
        with pytest.raises(veltra.AmbiguousName):
            shop.callers(name)
    else:
        assert resolved == module_choice
        if resolved is not None:
            assert to_json(shop.fan(name, depth=1)) == json.loads(
                veltra_py.trace_fan_with_body(shop.db_path, name, shop.path, "both", 1))


def test_cancel_keeps_the_previous_database(shop):
    before = {table: _rows(shop.db_path, table) for table in ("nodes", "edges", "file_hashes")}
    with open(os.path.join(shop.path, "app", "more.py"), "w") as more:
        more.write("def more():\n    pass\n")
    # Enough work after the enrich phase begins (1,400 functions of one name: 979,300 similarity
    # edges to write) that the callback is asked before the run has finished, on a fast machine too.
    generated = [f"gen/m{index:04}.py" for index in range(1400)]
    os.makedirs(os.path.join(shop.path, "gen"))
    for rel_path in generated:
        with open(os.path.join(shop.path, rel_path), "w") as module:
            module.write("def handle():\n    pass\n")
    phases = []

    def stop_at_enrich(phase, done, total):
        phases.append(phase)
        return phase != "enrich"

    with pytest.raises(veltra.Cancelled):
        shop.index(progress=stop_at_enrich)
    assert phases[-1] == "enrich" and "parse" in phases

    class Stop(Exception):
        pass

    def raise_in_parse(phase, done, total):
        if phase == "parse":
            raise Stop()

    with pytest.raises(Stop):
        shop.index(progress=raise_in_parse)
    assert {table: _rows(shop.db_path, table) for table in before} == before
    assert sorted(os.listdir(shop.cache_dir)) == [f"{shop.name}.db", f"{shop.name}.db.extractions"]
    assert sorted(c.path for c in shop.changes()) == sorted(["app/more.py"] + generated)


def _rows(db_path, table):
    import sqlite3

    connection = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
    try:
        return sorted(connection.execute(f"SELECT key, value FROM {table}"))
    finally:
        connection.close()


def test_held_database_and_lock_wait(shop, monkeypatch):
    child = _hold(shop.db_path, 30)
    try:
        with pytest.raises(veltra.DatabaseLocked, match="another process holds the database"):
            veltra.Project(shop.path, cache_dir=shop.cache_dir, lock_wait=0.2).status()
        monkeypatch.setenv("VELTRA_LOCK_WAIT", "0.2")
        with pytest.raises(veltra.DatabaseLocked, match=r"\(waited 0.2 s\)"):
            veltra.Project(shop.path, cache_dir=shop.cache_dir).search("cart")
    finally:
        child.kill()
        child.wait()
    monkeypatch.setenv("VELTRA_LOCK_WAIT", "soon")
    with pytest.raises(ValueError, match="VELTRA_LOCK_WAIT"):
        veltra.Project(shop.path)


def test_another_repository_with_the_same_folder_name_warns(shop, tmp_path):
    twin = tmp_path / "other" / shop.name
    twin.mkdir(parents=True)
    project = veltra.Project(twin, cache_dir=shop.cache_dir)
    with pytest.warns(UserWarning, match=f"was indexed from {shop.path}, not from {twin}"):
        project.search("cart")
    assert project.foreign_origin() == shop.path
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        shop.search("cart")
        named = veltra.Project(name=shop.name, cache_dir=shop.cache_dir)
        assert named.repository == shop.path
        assert to_json(named.snippet("fmt")) == to_json(shop.snippet("fmt"))


def test_cancelled_always_means_the_database_is_unchanged(shop):
    # A stop asked for while the run writes its database may land before the database is replaced
    # (the run is cancelled) or after (the run has finished): the answer says which.
    for attempt in range(6):
        before = {table: _rows(shop.db_path, table) for table in ("nodes", "edges")}
        with open(os.path.join(shop.path, "app", f"late{attempt}.py"), "w") as late:
            late.write(f"def late{attempt}():\n    pass\n")
        try:
            shop.index(progress=lambda phase, done, total: phase != "write")
        except veltra.Cancelled:
            assert {table: _rows(shop.db_path, table) for table in before} == before
        else:
            assert {table: _rows(shop.db_path, table) for table in before} != before
