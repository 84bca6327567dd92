"""What the agent server shows of each tool: its description, its input and output JSON schemas and its
annotations. The answers are the engine's own records (node, edge, fan entry, snippet, code match,
architecture, file change, project entry), so the output schemas spell those records out once in `$defs`
and every tool refers to them."""
from __future__ import annotations

import copy
from dataclasses import dataclass
from typing import Any, Dict, List, Optional

from . import _names

# JSON Schema enums are arrays.
NODE_LABELS = list(_names.NODE_LABELS)
EDGE_STORE_NAMES = list(_names.EDGE_TYPES)

# Bounds that keep every answer small enough for an agent's context.
MAX_LIMIT = 500
MAX_DEPTH = 10
MAX_CONTEXT_LINES = 50
MAX_CANDIDATES = 20
SNIPPET_MAX_LINES = 200
LIST_CAP = 200  # list answers without a limit argument (changes, projects, architecture lists)
CODE_COUNT_CAP = 10000  # code matches counted for `total`; a larger count reports this many

_STRING_MAP = {"type": "object", "additionalProperties": {"type": "string"}}
_COUNT = {"type": "integer", "minimum": 0}
_STRINGS = {"type": "array", "items": {"type": "string"}}

DEFS: Dict[str, Any] = {
    "node": {
        "type": "object",
        "description": "A node of the code graph.",
        "properties": {
            "id": _COUNT,
            "label": {"type": "string", "enum": NODE_LABELS},
            "name": {"type": "string"},
            "qualified_name": {"type": "string"},
            "file_path": {"type": ["string", "null"]},
            "line_start": _COUNT,
            "line_end": _COUNT,
            "properties": _STRING_MAP,
        },
        "required": ["id", "label", "name", "qualified_name", "file_path", "line_start", "line_end",
                     "properties"],
    },
    "edge": {
        "type": "object",
        "properties": {
            "source_id": _COUNT,
            "target_id": _COUNT,
            "edge_type": {"type": "string"},
            "confidence": {"type": ["number", "null"]},
            "properties": _STRING_MAP,
        },
        "required": ["source_id", "target_id", "edge_type", "confidence", "properties"],
    },
    "fan_entry": {
        "type": "object",
        "description": "A node reached by a walk, the call edge it was first reached through, and its "
                       "distance in call edges from the start.",
        "properties": {
            "node": {"$ref": "#/$defs/node"},
            "edge": {"anyOf": [{"$ref": "#/$defs/edge"}, {"type": "null"}]},
            "depth": _COUNT,
        },
        "required": ["node", "edge", "depth"],
    },
    "code_match": {
        "type": "object",
        "properties": {
            "file_path": {"type": "string"},
            "line": _COUNT,
            "content": {"type": "string"},
            "enclosing_function": {"type": ["string", "null"]},
            "score": {"type": ["number", "null"]},
        },
        "required": ["file_path", "line", "content", "enclosing_function", "score"],
    },
    "file_change": {
        "type": "object",
        "properties": {
            "path": {"type": "string"},
            "change_type": {"type": "string", "enum": ["added", "modified", "deleted"]},
        },
        "required": ["path", "change_type"],
    },
    "project_entry": {
        "type": "object",
        "properties": {
            "name": {"type": "string"},
            "db_path": {"type": "string"},
            "node_count": _COUNT,
            "edge_count": _COUNT,
        },
        "required": ["name", "db_path", "node_count", "edge_count"],
    },
    "index_result": {
        "type": "object",
        "properties": {
            "project_name": {"type": "string"},
            "node_count": _COUNT,
            "edge_count": _COUNT,
            "elapsed_ms": _COUNT,
            "parsed": {**_COUNT, "description": "files read and parsed by this run"},
            "reused": {**_COUNT, "description": "unchanged files taken from the previous run's extractions"},
        },
        "required": ["project_name", "node_count", "edge_count", "elapsed_ms"],
    },
}


def _list_of(item_ref: str, extra: Optional[Dict[str, Any]] = None) -> Dict[str, Any]:
    properties: Dict[str, Any] = {
        "items": {"type": "array", "items": {"$ref": f"#/$defs/{item_ref}"}},
        "total": {**_COUNT, "description": "number of results before the list was cut"},
        "truncated": {"type": "boolean", "description": "true when items holds fewer than total"},
    }
    properties.update(extra or {})
    return {"type": "object", "properties": properties, "required": ["items", "total", "truncated"]}


_AMBIGUOUS = {
    "type": "object",
    "description": "The plain name matches several nodes equally well; call again with one of the candidates' "
                   "qualified_name.",
    "properties": {
        "ambiguous": {"const": True},
        "candidates": {"type": "array", "items": {"$ref": "#/$defs/node"}, "maxItems": MAX_CANDIDATES},
    },
    "required": ["ambiguous", "candidates"],
}


def _output(shape: Dict[str, Any], may_be_ambiguous: bool = False) -> Dict[str, Any]:
    """A complete output schema: `shape` (or the ambiguous-name answer) with the shared records."""
    schema: Dict[str, Any]
    if may_be_ambiguous:
        schema = {"type": "object", "anyOf": [shape, _AMBIGUOUS]}
    else:
        schema = dict(shape)
    schema["$defs"] = copy.deepcopy(DEFS)
    return schema


_REPO = {
    "type": "string",
    "description": "Path of the repository as it was given to index_repository (absolute is best). May be "
                   "left out when the client declared exactly one root; that root is used.",
}
_NAME = {"type": "string", "minLength": 1,
         "description": "A plain name (parse_config) or a qualified name (project::path/file.py::Class.method)."}


def _limit(default: int) -> Dict[str, Any]:
    return {"type": "integer", "minimum": 0, "maximum": MAX_LIMIT, "default": default,
            "description": f"Maximum number of items returned (default {default}, at most {MAX_LIMIT})."}


def _input(properties: Dict[str, Any], required: List[str]) -> Dict[str, Any]:
    return {"type": "object", "properties": properties, "required": required, "additionalProperties": False}


@dataclass(frozen=True)
class ToolShape:
    name: str
    title: str
    description: str
    input_schema: Dict[str, Any]
    output_schema: Dict[str, Any]
    read_only: bool


_SNIPPET = {
    "type": "object",
    "properties": {
        "qualified_name": {"type": "string"},
        "file_path": {"type": "string"},
        "line_start": _COUNT,
        "line_end": _COUNT,
        "content": {"type": "string"},
        "language": {"type": "string"},
        "truncated": {"type": "boolean",
                      "description": f"present and true when the source was cut at {SNIPPET_MAX_LINES} lines"},
    },
    "required": ["qualified_name", "file_path", "line_start", "line_end", "content", "language"],
}

_ARCHITECTURE = {
    "type": "object",
    "properties": {
        "project_name": {"type": "string"},
        "languages": _STRINGS,
        "top_files": _STRINGS,
        "entry_points": _STRINGS,
        "packages": _STRINGS,
        "summary": {"type": "string"},
        "truncated": {"type": "boolean",
                      "description": f"present and true when a list was cut at {LIST_CAP} entries"},
    },
    "required": ["project_name", "languages", "top_files", "entry_points", "packages", "summary"],
}

_WALK_ROOT = {"root": {"$ref": "#/$defs/node", "description": "the node the walk started from"}}


def _call_walk(name: str, title: str, description: str) -> ToolShape:
    """find_callers and find_callees: the same arguments and answer, walking call edges in opposite
    directions."""
    return ToolShape(
        name, title, description,
        _input({"repo": _REPO, "name": _NAME,
                "depth": {"type": "integer", "minimum": 1, "maximum": MAX_DEPTH, "default": 1,
                          "description": "How many call levels to follow (default 1)."},
                "limit": _limit(50)},
               ["name"]),
        _output(_list_of("fan_entry", _WALK_ROOT), may_be_ambiguous=True),
        read_only=True)


TOOLS: List[ToolShape] = [
    ToolShape(
        "index_repository", "Index a repository",
        "Builds (or rebuilds from scratch) the code graph of a local repository: every Python, JavaScript and "
        "TypeScript file is parsed into functions, classes, methods, calls, imports, routes and test links, "
        "and stored in the project's database. Call it once before any other tool on a repository, and again "
        "after large changes (refresh is cheaper when little changed). It can take from a second to several "
        "minutes on large repositories; progress is reported when you pass a progress token, and cancelling "
        "the request stops the engine and keeps the previous index. mode \"fast\" skips tests, fixtures, "
        "generated and vendored files.",
        _input({"path": {"type": "string", "minLength": 1, "description": "Path of the repository to index."},
                "mode": {"type": "string", "enum": ["full", "fast"], "default": "full",
                         "description": "\"full\" (default) or \"fast\"."}},
               ["path"]),
        _output(DEFS["index_result"]),
        read_only=False),
    ToolShape(
        "search_nodes", "Search the code graph",
        "Finds functions, methods, classes, files, folders and routes whose name or qualified name contains "
        "the query text (case-insensitive, one piece, no wildcards; an empty query matches everything). "
        "Narrow with label (Function, Method, Class, File, Route, ...), name_pattern (a regular expression "
        "the short name must match, e.g. ^test_) and relationship (keep nodes touching an edge of that type, "
        "e.g. CALLS). Use it to discover qualified names for the other tools. Results are in qualified-name "
        "order; total tells how many matched.",
        _input({"repo": _REPO,
                "query": {"type": "string", "description": "Text to look for in names (case-insensitive)."},
                "label": {"type": "string", "enum": NODE_LABELS, "description": "Keep only nodes of this kind."},
                "name_pattern": {"type": "string", "description": "Regular expression the short name must match."},
                "relationship": {"type": "string", "enum": EDGE_STORE_NAMES,
                                 "description": "Keep only nodes with an edge of this type, in or out."},
                "limit": _limit(20)},
               ["query"]),
        _output(_list_of("node")),
        read_only=True),
    _call_walk(
        "find_callers", "Who calls this function",
        "Lists the functions and methods that call the given function or method, following call edges only "
        "(depth 1: direct callers; depth 2 adds their callers, and so on). Each item is the caller node, the "
        "call edge through which it was reached (with the resolver's confidence) and its depth; file_path "
        "and line_start give the caller's location. A plain name that fits several definitions answers "
        "{\"ambiguous\": true, \"candidates\": [...]} instead: call again with a qualified_name."),
    _call_walk(
        "find_callees", "What this function calls",
        "Lists the functions and methods that the given function or method calls, following call edges only "
        "(depth 1: direct callees; more depth follows their calls in turn). Each item is the callee node, "
        "the call edge through which it was reached (with the resolver's confidence) and its depth; "
        "file_path and line_start give its location. A plain name that fits several definitions answers "
        "{\"ambiguous\": true, \"candidates\": [...]} instead: call again with a qualified_name."),
    ToolShape(
        "trace_path", "Shortest call chain",
        "Finds the shortest chain of calls from one function or method to another (from_name calls X, X "
        "calls Y, ..., which calls to_name), following call edges only and at most max_depth calls long. "
        "Items are the chain in order: from_name at depth 0, then each callee with the call edge that leads "
        "to it. An empty list means no such chain within max_depth. Names may be plain or qualified; an "
        "ambiguous plain name answers {\"ambiguous\": true, \"candidates\": [...]}.",
        _input({"repo": _REPO, "from_name": _NAME, "to_name": _NAME,
                "max_depth": {"type": "integer", "minimum": 1, "maximum": 20, "default": 5,
                              "description": "Longest chain considered, in calls (default 5)."}},
               ["from_name", "to_name"]),
        _output(_list_of("fan_entry"), may_be_ambiguous=True),
        read_only=True),
    ToolShape(
        "get_snippet", "Source of a definition",
        "Returns the source lines of one function, method, class or file node, widened by context_lines on "
        "each side, with its file path, line range and language. Use a qualified_name from the other tools; "
        "a plain name works when it is unique (otherwise the candidates are listed). Long definitions are cut "
        f"at {SNIPPET_MAX_LINES} lines and marked truncated.",
        _input({"repo": _REPO, "qualified_name": _NAME,
                "context_lines": {"type": "integer", "minimum": 0, "maximum": MAX_CONTEXT_LINES, "default": 3,
                                  "description": "Lines shown before and after the definition (default 3)."}},
               ["qualified_name"]),
        _output(_SNIPPET, may_be_ambiguous=True),
        read_only=True),
    ToolShape(
        "search_code", "Search the source text",
        "Searches the text of the repository's indexed source files with a regular expression (or a literal "
        "string with literal=true), like grep, and returns one item per matching line: file path, line "
        "number, the line's text (cut at 500 bytes) and the qualified name of the innermost function or "
        "method around it. Best matches come first: a definition's first line, then lines inside "
        "definitions, then the rest. glob limits the files (e.g. \"src/**/*.py\"). An invalid pattern is an "
        f"error that names the problem. total counts at most {CODE_COUNT_CAP} matches.",
        _input({"repo": _REPO,
                "pattern": {"type": "string", "minLength": 1, "description": "Regular expression (RE2 syntax)."},
                "literal": {"type": "boolean", "default": False, "description": "Match pattern as plain text."},
                "ignore_case": {"type": "boolean", "default": False},
                "glob": {"type": "string", "description": "Only files whose relative path matches this glob."},
                "limit": _limit(50)},
               ["pattern"]),
        _output(_list_of("code_match")),
        read_only=True),
    ToolShape(
        "get_architecture", "Overview of a repository",
        "Summarises an indexed repository in one small object: its languages, the folders that hold code "
        "(packages), entry points, the files with the most definitions (top_files) and a one-line summary "
        "of its size. A good first call on an unfamiliar repository, after index_repository.",
        _input({"repo": _REPO}, []),
        _output(_ARCHITECTURE),
        read_only=True),
    ToolShape(
        "detect_changes", "Files changed since the index",
        "Lists the source files that were added or modified since the repository was last indexed, by "
        "comparing file sizes and modification times with those recorded by the index (contents are not "
        "read). An empty list means the index is current. Use refresh to re-index when something changed.",
        _input({"repo": _REPO}, []),
        _output(_list_of("file_change")),
        read_only=True),
    ToolShape(
        "refresh", "Re-index if something changed",
        "Checks the repository for files changed since the last index and re-indexes it only when there are "
        "some; answers whether it re-indexed, the changes it found (as detect_changes) and the new index's "
        "counts. Cheap when nothing changed, so call it before querying a repository you have been editing. "
        "Progress and cancellation work as for index_repository.",
        _input({"repo": _REPO}, []),
        _output({"type": "object",
                 "properties": {"reindexed": {"type": "boolean"},
                                "changes": _list_of("file_change"),
                                "index": {"anyOf": [{"$ref": "#/$defs/index_result"}, {"type": "null"}]}},
                 "required": ["reindexed", "changes", "index"]}),
        read_only=False),
    ToolShape(
        "list_projects", "Indexed projects",
        "Lists the projects indexed on this machine: each project's name (the repository folder's name), "
        "its database path and its node and edge counts. Use it to see what is already indexed.",
        _input({}, []),
        _output(_list_of("project_entry")),
        read_only=True),
]
