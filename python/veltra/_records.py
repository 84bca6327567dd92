"""The answers of the engine as typed records. Each record is built from the JSON object the engine
writes for it and keeps every field of that object under the same name."""
from __future__ import annotations

from dataclasses import dataclass, field, fields
from typing import Any, Dict, List, Mapping, Optional, Type, TypeVar

_R = TypeVar("_R", bound="_Record")


def _copied(value: Any) -> Any:
    # A record keeps lists and maps of its own rather than those of the parsed text.
    if isinstance(value, list):
        return list(value)
    if isinstance(value, dict):
        return dict(value)
    return value


class _Record:
    """A record read field by field from the object of the same keys; a key the engine leaves out
    when it has no value (_OMITTED_WHEN_NONE) reads as None."""

    @classmethod
    def from_json(cls: Type[_R], value: Mapping[str, Any]) -> _R:
        omitted = _OMITTED_WHEN_NONE.get(cls, ())
        return cls(*(_copied(value.get(item.name) if item.name in omitted else value[item.name])
                     for item in fields(cls)))


@dataclass(frozen=True)
class Node(_Record):
    """One node of a project's graph. `file_path` is None for project, folder and route nodes; lines
    are 1-based and 0 for structural nodes."""

    id: int
    label: str
    name: str
    qualified_name: str
    file_path: Optional[str]
    line_start: int
    line_end: int
    properties: Dict[str, str] = field(default_factory=dict)


@dataclass(frozen=True)
class Edge(_Record):
    """One edge; `edge_type` is the display name ("Calls", "ContainsFile", ...)."""

    source_id: int
    target_id: int
    edge_type: str
    confidence: Optional[float]
    properties: Dict[str, str] = field(default_factory=dict)


@dataclass(frozen=True)
class FanEntry:
    """A node reached by a traversal, the edge it was first reached through (None for the start) and
    its distance in edges; `body` holds its source lines when they were asked for and could be read."""

    node: Node
    edge: Optional[Edge]
    depth: int
    body: Optional[str] = None

    @classmethod
    def from_json(cls, value: Mapping[str, Any]) -> "FanEntry":
        edge = value["edge"]
        return cls(Node.from_json(value["node"]), None if edge is None else Edge.from_json(edge), value["depth"],
                   value.get("body"))


@dataclass(frozen=True)
class CodeMatch(_Record):
    """One matching line of a code search; `enclosing_function` is the qualified name of the innermost
    function or method around it."""

    file_path: str
    line: int
    content: str
    enclosing_function: Optional[str]
    score: Optional[float]


@dataclass(frozen=True)
class Snippet(_Record):
    """Source lines of one node widened by context lines; lines are 1-based and inclusive."""

    qualified_name: str
    file_path: str
    line_start: int
    line_end: int
    content: str
    language: str


@dataclass(frozen=True)
class Architecture(_Record):
    project_name: str
    languages: List[str]
    top_files: List[str]
    entry_points: List[str]
    packages: List[str]
    summary: str


@dataclass(frozen=True)
class IndexStatus(_Record):
    indexed: bool
    project_name: Optional[str]
    node_count: int
    edge_count: int


@dataclass(frozen=True)
class ProjectEntry(_Record):
    """A project database in a cache directory; counts are 0 when it could not be opened."""

    name: str
    db_path: str
    node_count: int
    edge_count: int


@dataclass(frozen=True)
class FileChange(_Record):
    """A file that differs from the last index: `change_type` is "added", "modified" or "deleted"."""

    path: str
    change_type: str


@dataclass(frozen=True)
class GraphSchema(_Record):
    """Node labels and edge store names present in a graph, ascending, with the graph's size."""

    node_labels: List[str]
    edge_types: List[str]
    node_count: int
    edge_count: int


@dataclass(frozen=True)
class IndexResult(_Record):
    """What an index run reports; `parsed` and `reused` count files when the engine reports them."""

    project_name: str
    node_count: int
    edge_count: int
    elapsed_ms: int
    parsed: Optional[int] = None
    reused: Optional[int] = None


# Keys the engine leaves out, rather than writing null, when they have no value.
_OMITTED_WHEN_NONE = {FanEntry: ("body",), IndexResult: ("parsed", "reused")}


def to_json(value: Any) -> Any:
    """The JSON value of a record or a list of records, keyed as the engine writes it."""
    if isinstance(value, (list, tuple)):
        return [to_json(item) for item in value]
    if hasattr(value, "__dataclass_fields__"):
        omitted = _OMITTED_WHEN_NONE.get(type(value), ())
        result = {}
        for name in value.__dataclass_fields__:
            item = getattr(value, name)
            if item is None and name in omitted:
                continue
            result[name] = to_json(item)
        return result
    if isinstance(value, dict):
        return {key: to_json(item) for key, item in value.items()}
    return value
