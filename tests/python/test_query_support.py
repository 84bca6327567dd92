"""Shared pieces of the query tests: indexed fixture trees and readers of the stored tables.

The readers decode the database with sqlite3 and struct, independently of the engine, so that they
serve as oracles for what the queries must answer.
"""

import contextlib
import json
import sqlite3
import struct
import uuid

import pytest
import veltra_py

CACHE_DIR = "/tmp/veltra"
ALL = 4294967295  # the largest limit the module accepts


def write_tree(root, files):
    """Writes {relative path: text or bytes} below `root`."""
    for relative, content in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, str):
            content = content.encode()
        path.write_bytes(content)


class Indexer:
    """indexer(files, mode="full") -> (repo path, db path) of a new tree below `base` with a unique
    name; close() deletes every database it made."""

    def __init__(self, base):
        self.base = base
        self.made = []

    def __call__(self, files, mode="full"):
        repo = self.base / f"q{uuid.uuid4().hex[:12]}"
        write_tree(repo, files)
        result = json.loads(veltra_py.index_repository(str(repo), mode))
        db = f"{CACHE_DIR}/{result['project_name']}.db"
        self.made.append(db)
        return repo, db

    def close(self):
        for db in self.made:
            veltra_py.delete_project(db)


@pytest.fixture
def index_tree(tmp_path):
    indexer = Indexer(tmp_path)
    yield indexer
    indexer.close()


@pytest.fixture(scope="module")
def module_indexer(tmp_path_factory):
    indexer = Indexer(tmp_path_factory.mktemp("indexed"))
    yield indexer
    indexer.close()


@contextlib.contextmanager
def reading(db):
    """A sqlite3 connection that is closed (releasing every lock) when the block ends."""
    connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    try:
        yield connection
    finally:
        connection.close()


def text_list(blob):
    (count,) = struct.unpack_from("<Q", blob, 0)
    offset, texts = 8, []
    for _ in range(count):
        (length,) = struct.unpack_from("<Q", blob, offset)
        texts.append(blob[offset + 8 : offset + 8 + length].decode())
        offset += 8 + length
    return texts


def edge_triple(key):
    source, target, store_name = key.split(":")
    return int(source), int(target), store_name


def stored_adjacency(db):
    """({source id: [(source, target, STORE_NAME)]}, {target id: [...]}), each list in graph order."""
    with reading(db) as connection:
        outgoing = {int(k): [edge_triple(e) for e in text_list(v)] for k, v in connection.execute(
            "SELECT key, value FROM edges_by_source")}
        incoming = {int(k): [edge_triple(e) for e in text_list(v)] for k, v in connection.execute(
            "SELECT key, value FROM edges_by_target")}
    return outgoing, incoming


def stored_count(db, table):
    with reading(db) as connection:
        return connection.execute(f"SELECT count(*) FROM {table}").fetchone()[0]


def stored_stamps(db, project):
    """{rel_path: (mtime_secs, size)} of `project`."""
    prefix = f"{project}::"
    with reading(db) as connection:
        rows = connection.execute("SELECT key, value FROM file_hashes").fetchall()
    return {key[len(prefix):]: struct.unpack("<QQ", value) for key, value in rows if key.startswith(prefix)}


def all_nodes(db):
    return json.loads(veltra_py.search_nodes(db, "", limit=ALL))


STORE_NAMES = ["CONTAINS_FILE", "CONTAINS_FOLDER", "CALLS", "CALLED_BY", "USES", "USED_BY", "IMPORTS", "TYPE_REF",
               "TESTS", "TESTS_FILE", "CO_CHANGED", "SIMILAR_TO", "HANDLES", "CONFIGURES", "DATA_FLOWS"]
DISPLAY_NAMES = ["ContainsFile", "ContainsFolder", "Calls", "CalledBy", "Uses", "UsedBy", "Imports", "TypeRef",
                 "Tests", "TestsFile", "CoChanged", "SimilarTo", "Handles", "Configures", "DataFlows"]
DISPLAY_OF_STORE_NAME = dict(zip(STORE_NAMES, DISPLAY_NAMES))

# A small repository with classes, methods, calls in both directions, recursion, a route, tests,
# non-ASCII names and two languages.
SHOP = {
    "app/__init__.py": "",
    "app/users.py": """class UserModel:
    def __init__(self, name):
        self.name = name

    def save(self):
        return persist(self)


def persist(obj):
    return obj


def get_user(name):
    user = UserModel(name)
    user.save()
    return user


def main():
    return get_user("x")


def maintain():
    return Main()


def Main():
    return maintain()


def loop(n):
    return loop(n - 1)
""",
    "app/gr\u00f6\u00dfe.py": "def gr\u00f6\u00dfe():\n    return v\u0663()\n\n\ndef v\u0663():\n    return 3\n",
    "app/routes.py": """from flask import Flask

from app.users import get_user

app = Flask(__name__)


@app.route("/users")
def list_users():
    return get_user("a")
""",
    "tests/test_users.py": """from app.users import get_user


def test_login():
    assert get_user("a")


class TestLogin:
    def test_it(self):
        assert True
""",
    "web/client.js": "export function fetchUser(id) {\n  return fetch('/users/' + id);\n}\n",
    # Enough definitions to pass the default limit of 50.
    "app/many.py": "".join(f"def f{i:02d}():\n    return f{i + 1:02d}()\n\n\n" for i in range(40)),
}


def edge_summary(edge):
    return None if edge is None else (edge["source_id"], edge["target_id"], edge["edge_type"])


def fan_summary(entries):
    """(qualified name, depth, (source, target, display type) or None) per entry."""
    return [(e["node"]["qualified_name"], e["depth"], edge_summary(e["edge"])) for e in entries]
