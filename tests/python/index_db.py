"""Reads a project database written by index_repository with nothing but sqlite3 and struct, so the
tests check the stored bytes rather than the engine's own reader."""
import sqlite3
import struct
from dataclasses import dataclass, field
from typing import Optional

LABELS = ["Project", "Folder", "File", "Function", "Method", "Class", "Interface", "Struct", "Enum",
          "Variable", "Route", "Test"]
EDGE_TYPES = ["CONTAINS_FILE", "CONTAINS_FOLDER", "CALLS", "CALLED_BY", "USES", "USED_BY", "IMPORTS",
              "TYPE_REF", "TESTS", "TESTS_FILE", "CO_CHANGED", "SIMILAR_TO", "HANDLES", "CONFIGURES",
              "DATA_FLOWS"]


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
    return StoredEdge(r.take("<Q"), r.take("<Q"), EDGE_TYPES[r.take("<I")],
                      r.optional(lambda: r.take("<d")), r.properties())


class StoredGraph:
    """The whole stored graph: nodes by id and by qualified name, edges in key order, stamps."""

    def __init__(self, db_path: str, with_edges: bool = True):
        connection = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
        try:
            nodes = [decode_node(v) for (v,) in connection.execute("SELECT value FROM nodes")]
            self.edges = [decode_edge(v) for (v,) in connection.execute("SELECT value FROM edges ORDER BY key")
                          ] if with_edges else []
            self.file_hashes = {k: struct.unpack("<QQ", v)
                                for k, v in connection.execute("SELECT key, value FROM file_hashes")}
        finally:
            connection.close()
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
