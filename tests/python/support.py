"""Support for the Python tests: throw-away repositories, and readers of a project database that use
nothing but sqlite3 and struct, so that the tests check the stored bytes rather than the engine's own
reader and serve as oracles for what the queries must answer. The fixtures are in conftest.py."""
import contextlib
import json
import os
import sqlite3
import struct
import uuid
from collections import deque
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

import veltra_py

# The cache directory is shared by every index in the process and on the machine, so each repository
# gets a project name of its own and its database is removed afterwards.
CACHE_DIR = Path("/tmp/veltra")
ALL = 4294967295  # the largest limit the module accepts
# The module runs with AddressSanitizer preloaded (scripts/sanitize_python.sh).
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

LABELS = ["Project", "Folder", "File", "Function", "Method", "Class", "Interface", "Struct", "Enum",
          "Variable", "Route", "Test"]
STORE_NAMES = ["CONTAINS_FILE", "CONTAINS_FOLDER", "CALLS", "CALLED_BY", "USES", "USED_BY", "IMPORTS", "TYPE_REF",
               "TESTS", "TESTS_FILE", "CO_CHANGED", "SIMILAR_TO", "HANDLES", "CONFIGURES", "DATA_FLOWS"]
DISPLAY_NAMES = ["ContainsFile", "ContainsFolder", "Calls", "CalledBy", "Uses", "UsedBy", "Imports", "TypeRef",
                 "Tests", "TestsFile", "CoChanged", "SimilarTo", "Handles", "Configures", "DataFlows"]
DISPLAY_OF_STORE_NAME = dict(zip(STORE_NAMES, DISPLAY_NAMES))

# veltra_py's functions in module order, with their text signatures.
VELTRA_PY_SIGNATURES = {
    "index_repository": '(path, mode="full")',
    "search_nodes": "(db_path, query, label=None, limit=None, name_pattern=None, max_degree=None, "
    "exclude_entry_points=None, relationship=None)",
    "trace_path": "(db_path, from_qn, to_qn, max_depth=None)",
    "trace_fan": '(db_path, function_name, direction="both", depth=3)',
    "trace_fan_with_body": '(db_path, function_name, repo_path, direction="both", depth=3, include_body=False)',
    "get_snippet": "(db_path, qualified_name, repo_path, context_lines=None)",
    "get_architecture": "(db_path, project)",
    "search_code": "(db_path, repo_path, pattern, limit=None)",
    "detect_changes": "(db_path, repo_path)",
    "index_status": "(db_path)",
    "delete_project": "(db_path)",
    "list_projects": "(cache_dir)",
    "get_graph_schema": "(db_path)",
    "manage_adr": "(db_path, action, args)",
}


# ---- Throw-away repositories -------------------------------------------------------------------

def write_tree(root, files):
    """Writes {relative path: text (as UTF-8) or bytes} below `root`; returns `root`."""
    for relative, content in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, str):
            content = content.encode()
        path.write_bytes(content)
    return root


class Repo:
    def __init__(self, root: Path):
        self.root = root
        self.project = root.name
        self.db_path = CACHE_DIR / f"{self.project}.db"

    def write(self, files: dict) -> "Repo":
        write_tree(self.root, files)
        return self


def staged_files() -> set:
    """The staged databases this process has left in the cache directory (there should be none)."""
    prefix = f".index-{os.getpid()}-"
    return {name for name in os.listdir(CACHE_DIR) if name.startswith(prefix)} if CACHE_DIR.exists() else set()


class Repos:
    """Repositories below `base`, each in a folder `prefix` + a unique suffix (the project name);
    close() removes every database they made and checks that no staged database is left."""

    def __init__(self, base: Path, prefix: str):
        self.base = base
        self.prefix = prefix
        self.made = []

    def new(self, files: dict = None) -> Repo:
        root = self.base / f"{self.prefix}{uuid.uuid4().hex[:12]}"
        root.mkdir()
        repo = Repo(root)
        self.made.append(repo)
        return repo.write(files or {})

    def indexed(self, files: dict, mode: str = "full"):
        """(repo path, db path) of a new repository holding `files`, indexed in `mode`."""
        repo = self.new(files)
        result = json.loads(veltra_py.index_repository(str(repo.root), mode))
        assert result["project_name"] == repo.project
        return repo.root, str(repo.db_path)

    def close(self):
        for repo in self.made:
            repo.db_path.unlink(missing_ok=True)
            Path(f"{repo.db_path}.extractions").unlink(missing_ok=True)
        assert staged_files() == set()


# ---- Readers of the stored tables --------------------------------------------------------------

@dataclass
class StoredNode:
    id: int
    label: str
    name: str
    qualified_name: str
    file_path: Optional[str]
    line_start: int
    line_end: int
    properties: dict = field(default_factory=dict)


@dataclass
class StoredEdge:
    source_id: int
    target_id: int
    edge_type: str
    confidence: Optional[float]
    properties: dict = field(default_factory=dict)


class _Reader:
    def __init__(self, data: bytes):
        self.data = data
        self.offset = 0

    def take(self, fmt: str):
        (value,) = struct.unpack_from(fmt, self.data, self.offset)
        self.offset += struct.calcsize(fmt)
        return value

    def text(self) -> str:
        length = self.take("<Q")
        value = self.data[self.offset:self.offset + length].decode("utf-8")
        self.offset += length
        return value

    def optional(self, read):
        return read() if self.take("<B") else None

    def properties(self) -> dict:
        return {self.text(): self.text() for _ in range(self.take("<Q"))}


def decode_node(value: bytes) -> StoredNode:
    r = _Reader(value)
    return StoredNode(r.take("<Q"), LABELS[r.take("<I")], r.text(), r.text(), r.optional(r.text),
                      r.take("<I"), r.take("<I"), r.properties())


def decode_edge(value: bytes) -> StoredEdge:
    r = _Reader(value)
    return StoredEdge(r.take("<Q"), r.take("<Q"), STORE_NAMES[r.take("<I")],
                      r.optional(lambda: r.take("<d")), r.properties())


@contextlib.contextmanager
def reading(db):
    """A read-only sqlite3 connection that is closed (releasing every lock) when the block ends."""
    connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    try:
        yield connection
    finally:
        connection.close()


class StoredGraph:
    """The whole stored graph: nodes by id and by qualified name, edges in key order, stamps."""

    def __init__(self, db_path: str, with_edges: bool = True):
        with reading(db_path) as connection:
            nodes = [decode_node(v) for (v,) in connection.execute("SELECT value FROM nodes")]
            self.edges = [decode_edge(v) for (v,) in connection.execute("SELECT value FROM edges ORDER BY key")
                          ] if with_edges else []
            self.file_hashes = {k: struct.unpack("<QQ", v)
                                for k, v in connection.execute("SELECT key, value FROM file_hashes")}
        self.by_id = {node.id: node for node in nodes}
        self.by_qn = {node.qualified_name: node for node in nodes}

    def ordered_nodes(self) -> list:
        return [self.by_id[i] for i in sorted(self.by_id)]

    def edge_set(self, *types: str) -> set:
        """(source qn, target qn, type) of the edges, optionally of the given types only."""
        return {(self.by_id[e.source_id].qualified_name, self.by_id[e.target_id].qualified_name, e.edge_type)
                for e in self.edges if not types or e.edge_type in types}

    def calls(self) -> dict:
        """(caller qn, callee qn) -> confidence of every CALLS edge."""
        return {(self.by_id[e.source_id].qualified_name, self.by_id[e.target_id].qualified_name): e.confidence
                for e in self.edges if e.edge_type == "CALLS"}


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


def stored_edge_triples(db):
    """(source id, target id, STORE_NAME) of every edge, read from the keys of the edges table."""
    with reading(db) as connection:
        return [edge_triple(key) for (key,) in connection.execute("SELECT key FROM edges")]


def distances(neighbours, start, depth):
    """{node: steps from `start`} of every node within `depth` steps along `neighbours` ({node: [next
    nodes]}), found breadth first; `start` is included at 0."""
    found = {start: 0}
    queue = deque([start])
    while queue:
        current = queue.popleft()
        if found[current] >= depth:
            continue
        for neighbour in neighbours.get(current, []):
            if neighbour not in found:
                found[neighbour] = found[current] + 1
                queue.append(neighbour)
    return found


def stored_tables(db):
    """{table: [(key, value)] in key order} of every table: equal for databases with the same rows."""
    with reading(db) as connection:
        tables = [name for (name,) in connection.execute("SELECT name FROM sqlite_master WHERE type='table'")]
        return {table: connection.execute(f'SELECT key, value FROM "{table}" ORDER BY key').fetchall()
                for table in tables}


def stored_count(db, table):
    with reading(db) as connection:
        return connection.execute(f"SELECT count(*) FROM {table}").fetchone()[0]


def stored_stamps(db, project):
    """{rel_path: (mtime_secs, size)} of `project`."""
    prefix = f"{project}::"
    with reading(db) as connection:
        rows = connection.execute("SELECT key, value FROM file_hashes").fetchall()
    return {key[len(prefix):]: struct.unpack("<QQ", value) for key, value in rows if key.startswith(prefix)}


# ---- Answers of the module ---------------------------------------------------------------------

def all_nodes(db):
    return json.loads(veltra_py.search_nodes(db, "", limit=ALL))


def edge_summary(edge):
    return None if edge is None else (edge["source_id"], edge["target_id"], edge["edge_type"])


def fan_summary(entries):
    """(qualified name, depth, (source, target, display type) or None) per entry."""
    return [(e["node"]["qualified_name"], e["depth"], edge_summary(e["edge"])) for e in entries]


# ---- A fixture repository ----------------------------------------------------------------------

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
