"""get_architecture, get_graph_schema, index_status, list_projects and delete_project through the
module, with the stored tables read by sqlite3 as the oracle for counts, labels and types."""

import json
import os
import posixpath
import shutil
import subprocess
import sys

import pytest
import veltra_py

from support import SHOP, STORE_NAMES, all_nodes, reading, stored_count


@pytest.fixture(scope="module")
def shop(module_indexer):
    return module_indexer(SHOP)


def test_architecture_of_an_indexed_tree(shop):
    repo, db = shop
    overview = json.loads(veltra_py.get_architecture(db, "another name"))
    nodes = all_nodes(db)
    assert list(overview) == ["project_name", "languages", "top_files", "entry_points", "packages", "summary"]
    assert overview["project_name"] == "another name"
    assert overview["languages"] == ["JavaScript", "Python"]
    files = sorted({n["file_path"] for n in nodes if n["label"] == "File"}, key=str.encode)
    assert overview["top_files"] == files[:20]
    assert all(path.startswith(str(repo) + "/") for path in overview["top_files"])
    packages = {posixpath.dirname(n["file_path"]) for n in nodes if n["file_path"]} - {""}
    assert overview["packages"] == sorted(packages, key=str.encode)
    # Walked paths from the file nodes and relative paths from the definitions.
    assert {f"{repo}/app", "app", f"{repo}/web", "web"} <= set(overview["packages"])
    assert overview["entry_points"] == []
    assert overview["summary"] == f"{stored_count(db, 'nodes')} nodes, {stored_count(db, 'edges')} edges"


def test_architecture_keeps_the_twenty_bytewise_smallest_files(index_tree):
    files = {f"{chr(ord('a') + n)}.py": "" for n in range(24)}
    files["B.py"] = ""
    files["zz/x.jsx"] = "export const x = 1;\n"
    repo, db = index_tree(files)
    overview = json.loads(veltra_py.get_architecture(db, "p"))
    assert overview["top_files"] == [f"{repo}/{name}" for name in ["B.py"] + [chr(ord("a") + n) + ".py" for n in range(19)]]
    assert overview["languages"] == ["Python"]


def test_schema_lists_each_label_and_store_name_once(shop):
    _, db = shop
    schema = json.loads(veltra_py.get_graph_schema(db))
    with reading(db) as connection:
        types = {key.split(":")[2] for (key,) in connection.execute("SELECT key FROM edges")}
    labels = {n["label"] for n in all_nodes(db)}
    assert schema == {"node_labels": sorted(labels), "edge_types": sorted(types),
                      "node_count": stored_count(db, "nodes"), "edge_count": stored_count(db, "edges")}
    assert set(schema["edge_types"]) <= set(STORE_NAMES)
    assert {"File", "Function", "Class", "Project"} <= labels


def test_index_status_never_creates_a_file(shop, tmp_path):
    _, db = shop
    missing = tmp_path / "missing.db"
    assert json.loads(veltra_py.index_status(str(missing))) == {
        "indexed": False, "project_name": None, "node_count": 0, "edge_count": 0}
    assert not missing.exists()
    empty = tmp_path / "empty.db"
    veltra_py.get_graph_schema(str(empty))  # any query creates an empty database
    assert json.loads(veltra_py.index_status(str(empty))) == {
        "indexed": False, "project_name": None, "node_count": 0, "edge_count": 0}
    assert json.loads(veltra_py.index_status(db)) == {
        "indexed": True, "project_name": None, "node_count": stored_count(db, "nodes"),
        "edge_count": stored_count(db, "edges")}


HOLD_LOCK = """
import sqlite3, sys
connection = sqlite3.connect(sys.argv[1], isolation_level=None)
connection.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
sys.stdin.read()
"""


def test_list_projects_in_listing_order_with_zero_counts_where_unopenable(shop, tmp_path):
    _, db = shop
    cache = tmp_path / "cache"
    assert veltra_py.list_projects(str(cache)) == "[]"
    cache.mkdir()
    shutil.copy(db, cache / "shop.db")
    shutil.copy(db, cache / "locked.db")
    for name in ("notes.txt", "x.bak", "UPPER.DB", ".db"):
        (cache / name).write_text("x")
    (cache / "folder.db").mkdir()
    holder = subprocess.Popen([sys.executable, "-c", HOLD_LOCK, str(cache / "locked.db")], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "locked\n"
        listed = json.loads(veltra_py.list_projects(str(cache)))
    finally:
        holder.stdin.close()
        holder.wait()
    listing = [name[:-3] for name in os.listdir(cache) if name.endswith(".db") and name != ".db"]
    assert [entry["name"] for entry in listed] == listing
    counts = {entry["name"]: (entry["db_path"], entry["node_count"], entry["edge_count"]) for entry in listed}
    assert counts == {
        "shop": (f"{cache}/shop.db", stored_count(db, "nodes"), stored_count(db, "edges")),
        "locked": (f"{cache}/locked.db", 0, 0),
        "folder": (f"{cache}/folder.db", 0, 0),
    }


def test_delete_project(tmp_path):
    db = tmp_path / "p.db"
    veltra_py.index_status(str(db))
    veltra_py.get_graph_schema(str(db))
    assert veltra_py.delete_project(str(db)) is True
    assert not db.exists()
    assert veltra_py.delete_project(str(db)) is False
    (tmp_path / "dir.db").mkdir()
    with pytest.raises(RuntimeError) as raised:
        veltra_py.delete_project(str(tmp_path / "dir.db"))
    assert raised.value.args == ("Is a directory (os error 21)",)
    assert (tmp_path / "dir.db").is_dir()
