"""What a project's database holds, read with sqlite3 alone: the oracle of the export and view tests.

Node values begin with the node's id (8 bytes) and its label index (4 bytes), little-endian; edge keys
are "{source}:{target}:{STORE_NAME}". Also a repository made at test time for those tests: folders,
calls between files, tests, routes and file names that need escaping."""
from __future__ import annotations

import struct
from collections import Counter
from typing import Dict, Iterable, List, Optional, Set, Tuple

from support import LABELS, distances, reading, stored_edge_triples

# Names that XML and DOT must escape, outside ASCII, and with a control character.
ODD_FILE_NAMES = ('q"uote<&>.py', "naïve_日本.py", "tab\tname.py", "ctl\x01name.py")

REPO_FILES = {
    "app/__init__.py": "",
    "app/models.py": (
        "from lib.util import helper_sum\nfrom lib.db import db_write\n\n\n"
        "class Order:\n    def total(self):\n        return helper_sum([1, 2])\n\n"
        "    def save(self):\n        db_write(self)\n        db_write(self)\n"),
    "app/services.py": (
        "from lib.db import db_read\n\n\n"
        "def load_order(key):\n    return fetch(key)\n\n\n"
        "def fetch(key):\n    return db_read(key)\n"),
    "app/api/routes.py": (
        "from app.services import load_order\nfrom lib.util import format_price\n\n\n"
        "@app.get(\"/orders/<id>&raw\")\ndef get_order(id):\n    order = load_order(id)\n"
        "    return format_price(order.total())\n\n\n"
        "@app.route(\"/orders\", methods=[\"POST\"])\ndef create_order():\n    return load_order(0)\n"),
    "lib/db.py": (
        "def db_read(key):\n    return _connect()\n\n\n"
        "def db_write(value):\n    _connect()\n\n\n"
        "def _connect():\n    return None\n"),
    "lib/util.py": (
        "def helper_sum(values):\n    return sum(values)\n\n\n"
        "def format_price(value):\n    return helper_sum([value])\n"),
    "tests/test_services.py": (
        "from app.services import load_order\n\n\n"
        "def test_load_order():\n    assert load_order(1) is None\n"),
    "main.py": (
        "from app.api.routes import create_order, get_order\n\n\n"
        "def main():\n    create_order()\n    get_order(1)\n\n\n"
        "if __name__ == \"__main__\":\n    main()\n"),
}
for position, odd_name in enumerate(ODD_FILE_NAMES):
    REPO_FILES[f"odd/{odd_name}"] = f"from lib.util import format_price\n\n\ndef odd_{position}():\n    return format_price({position})\n"


class StoredGraph:
    def __init__(self, db_path: str):
        self.nodes: Dict[int, Tuple[str, str]] = {}  # id -> (label, qualified name)
        with reading(db_path) as connection:
            for key, value in connection.execute("SELECT key, value FROM nodes"):
                node_id, label = struct.unpack_from("<QI", value)
                self.nodes[node_id] = (LABELS[label], key)
        self.edges: List[Tuple[int, int, str]] = stored_edge_triples(db_path)

    def ids(self, label: str) -> Set[int]:
        return {node_id for node_id, (node_label, _) in self.nodes.items() if node_label == label}

    def id_of(self, qualified_name: str) -> int:
        [found] = [node_id for node_id, (_, name) in self.nodes.items() if name == qualified_name]
        return found

    def file_of(self) -> Dict[int, int]:
        """Each File node and each node a File node contains -> that File node."""
        files = self.ids("File")
        owner = {file_id: file_id for file_id in files}
        for source, target, edge_type in sorted(self.edges):
            if edge_type == "CONTAINS_FILE" and source in files and target != source:
                owner.setdefault(target, source)
        return owner

    def definitions(self) -> Counter:
        files = self.ids("File")
        return Counter(source for source, target, edge_type in self.edges
                       if edge_type == "CONTAINS_FILE" and source in files and target != source)

    def file_edges(self, types: Optional[Iterable[str]] = None) -> Counter:
        """(source file, target file, type) -> how many edges between nodes of the two files."""
        chosen = set(types) if types else None
        owner = self.file_of()
        counts: Counter = Counter()
        for source, target, edge_type in self.edges:
            if chosen is not None and edge_type not in chosen:
                continue
            if source in owner and target in owner and owner[source] != owner[target]:
                counts[(owner[source], owner[target], edge_type)] += 1
        return counts

    def reach(self, start: int, depth: int, types: Optional[Iterable[str]], direction: str = "both") -> Set[int]:
        """Nodes within `depth` steps of `start` along edges of `types` ("out", "in" or "both")."""
        chosen = set(types) if types else None
        neighbours: Dict[int, List[int]] = {}
        for source, target, edge_type in self.edges:
            if chosen is not None and edge_type not in chosen:
                continue
            if direction in ("out", "both"):
                neighbours.setdefault(source, []).append(target)
            if direction in ("in", "both"):
                neighbours.setdefault(target, []).append(source)
        return {node_id for node_id in distances(neighbours, start, depth) if node_id in self.nodes}

    def edges_among(self, members: Set[int], types: Optional[Iterable[str]]) -> Set[Tuple[int, int, str]]:
        chosen = set(types) if types else None
        return {(source, target, edge_type) for source, target, edge_type in self.edges
                if source in members and target in members and (chosen is None or edge_type in chosen)}
