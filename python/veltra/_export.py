"""Graph exports through the typed API: the engine's export document, for a project.

The document (JSON, keys in this order)::

    {"nodes": [{"id", "label", "name", "qualified_name", "file_path", "definitions"}],
     "edges": [{"source", "target", "type", "count"}]}

`label` is the node's label ("File", "Function", ...), `file_path` the path the node carries as stored
(null for nodes without one: the project, folders, routes), `definitions` the number of nodes a File
node contains (0 for every other node), `type` an edge type's upper-case name ("CALLS"), `count` the
number of edges a file-level edge stands for (1 at definition level). Nodes come in qualified-name
order, edges in the byte order of "{source}:{target}:{TYPE}".
"""
from __future__ import annotations

from typing import Any, Iterable, List, Optional, Sequence, TypedDict

from . import _engine
from ._names import EDGE_DISPLAY_NAMES, EDGE_TYPES

LEVELS = ("file", "definition")
_BY_SPELLING = {**{name: name for name in EDGE_TYPES}, **dict(zip(EDGE_DISPLAY_NAMES, EDGE_TYPES))}
_MAX_DEPTH = 2**32 - 1


class ExportNode(TypedDict):
    id: int
    label: str
    name: str
    qualified_name: str
    file_path: Optional[str]
    definitions: int


class ExportEdge(TypedDict):
    source: int
    target: int
    type: str
    count: int


class ExportDocument(TypedDict):
    nodes: List[ExportNode]
    edges: List[ExportEdge]


EMPTY_TEXT = '{"nodes":[],"edges":[]}'


def edge_type_name(text: str) -> str:
    """The upper-case name of an edge type given as "CALLS", "Calls" or "calls"; ValueError otherwise."""
    found = _BY_SPELLING.get(text) or _BY_SPELLING.get(text.upper())
    if found is None:
        raise ValueError(f"unknown edge type {text!r}; expected one of: {', '.join(EDGE_TYPES)}")
    return found


def edge_type_names(texts: Optional[Iterable[str]]) -> Optional[List[str]]:
    if texts is None:
        return None
    if isinstance(texts, str):
        texts = [texts]
    names: List[str] = []
    for text in texts:
        name = edge_type_name(text)
        if name not in names:
            names.append(name)
    return names or None


def export_text(project: Any, *, level: str = "file", edge_types: Optional[Sequence[str]] = None,
                around: Optional[str] = None, depth: int = 2) -> str:
    """The export document of `project` as JSON text (see the module's description)."""
    if level not in LEVELS:
        raise ValueError(f"unknown level {level!r}; expected one of: {', '.join(LEVELS)}")
    if isinstance(depth, bool) or not isinstance(depth, int) or not 0 <= depth <= _MAX_DEPTH:
        raise ValueError(f"depth must be a whole number from 0 to {_MAX_DEPTH}, not {depth!r}")
    types = edge_type_names(edge_types)
    project._require_database()
    qualified_name = None
    if around is not None:
        qualified_name = project.resolve(around)
        if qualified_name is None:
            return EMPTY_TEXT
    return project._call(_engine.export, project.db_path, level, types, qualified_name, depth)
