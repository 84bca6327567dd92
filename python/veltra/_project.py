"""Project: one repository's graph, found by the repository's path (or the project's name) in a cache
directory, with a method per query. Every engine call that opens the database waits while another
process holds it, up to the project's lock wait."""
from __future__ import annotations

import json
import os
import sqlite3
import time
import urllib.parse
import warnings
from typing import TYPE_CHECKING, Any, Callable, Dict, List, Optional, Sequence, Tuple, TypeVar, Union

from . import _engine
from ._names import EDGE_TYPES
from ._records import (Architecture, CodeMatch, FanEntry, FileChange, GraphSchema, IndexResult, IndexStatus,
                       Node, ProjectEntry, Snippet)

CACHE_DIR = "/tmp/veltra"
DB_FILE_EXTENSION = "db"
DEFAULT_LOCK_WAIT = 5.0
LOCK_WAIT_VARIABLE = "VELTRA_LOCK_WAIT"

# The engine's text for a database that another handle holds.
_LOCK_TEXT = "Database already open. Cannot acquire lock."
# Counts are unsigned 32-bit numbers in the engine; this one means "no limit".
_NO_LIMIT = 2**32 - 1
_FILE_SUFFIX = "::__file__"

PathLike = Union[str, "os.PathLike[str]"]
Progress = Callable[[str, int, int], Optional[bool]]
T = TypeVar("T")

if TYPE_CHECKING:
    from ._export import ExportDocument


class AmbiguousName(LookupError):
    """A plain name that several equally good nodes carry. `candidates` holds their nodes, in
    qualified-name order."""

    def __init__(self, name: str, candidates: Sequence[Node]):
        self.name = name
        self.candidates = list(candidates)
        shown = ", ".join(node.qualified_name for node in self.candidates[:5])
        more = f" and {len(self.candidates) - 5} more" if len(self.candidates) > 5 else ""
        super().__init__(f"name '{name}' is ambiguous: {len(self.candidates)} candidates ({shown}{more})")


class DatabaseLocked(RuntimeError):
    """Another process held the project's database for the whole lock wait."""


class NotIndexed(RuntimeError):
    """The project has no database yet."""


def project_name_from_path(path: PathLike) -> str:
    """The project name of a repository path: its final component (a trailing "/" or "." is passed
    over), or the whole path when it has none (empty, "/", or ending in ".."); invalid UTF-8 becomes
    U+FFFD."""
    raw = os.fsencode(path)
    end = len(raw)
    name = None
    while True:
        while end > 0 and raw[end - 1:end] == b"/":
            end -= 1
        if end == 0:
            break
        start = raw.rfind(b"/", 0, end) + 1
        component = raw[start:end]
        if component == b"..":
            break
        if component == b".":
            if start == 0:
                break
            end = start
            continue
        name = component
        break
    return (raw if name is None else name).decode("utf-8", "replace")


def lock_wait_from_environment() -> float:
    """Seconds to wait for a held database: VELTRA_LOCK_WAIT when set, else 5."""
    text = os.environ.get(LOCK_WAIT_VARIABLE)
    if text is None or text.strip() == "":
        return DEFAULT_LOCK_WAIT
    try:
        seconds = float(text)
    except ValueError:
        raise ValueError(f"{LOCK_WAIT_VARIABLE} must be a number of seconds, not {text!r}") from None
    if not seconds >= 0 or seconds == float("inf"):
        raise ValueError(f"{LOCK_WAIT_VARIABLE} must be a number of seconds, not {text!r}")
    return seconds


def _is_lock_error(error: BaseException) -> bool:
    return isinstance(error, RuntimeError) and _LOCK_TEXT in str(error)


def _rank(label: str) -> int:
    return {"Function": 0, "Method": 1, "Class": 2}.get(label, 3)


def best_candidates(nodes: Sequence[Node], name: str) -> List[Node]:
    """The nodes a plain name resolves to, in qualified-name order: nodes named exactly `name`, else
    nodes whose lower-cased name contains it lower-cased, else (for a dotted name such as
    "Cart.checkout") the nodes whose qualified name ends with it; of those, the ones of the best label
    (Function, then Method, then Class, then any other). The first is the one a plain-name traversal
    starts from; more than one means the name is ambiguous."""
    matches = [node for node in nodes if node.name == name]
    if not matches:
        needle = name.lower()
        matches = [node for node in nodes if needle in node.name.lower()]
    if not matches and "." in name:
        # A dotted name no node is called ("Cart.checkout") names a definition by its enclosing ones.
        matches = [node for node in nodes if node.qualified_name.endswith("::" + name)]
    if not matches:
        return []
    best = min(_rank(node.label) for node in matches)
    return [node for node in matches if _rank(node.label) == best]


def _nodes(text: str) -> List[Node]:
    return [Node.from_json(value) for value in json.loads(text)]


def _fan(text: str) -> List[FanEntry]:
    return [FanEntry.from_json(value) for value in json.loads(text)]


class Project:
    """A repository's project: `Project("/src/shop")` is the project "shop" in the cache directory
    (default /tmp/veltra), stored in "/tmp/veltra/shop.db". `Project(name="shop")` finds an indexed
    project by name; its repository is then the one the graph was built from.

    Queries take plain names ("checkout") or qualified names ("shop::app/cart.py::Cart.checkout"); a
    plain name that several equally good nodes carry raises AmbiguousName. A query on a project that has
    never been indexed raises NotIndexed. While another process holds the database, every call retries
    for `lock_wait` seconds (default: VELTRA_LOCK_WAIT, else 5), then raises DatabaseLocked."""

    def __init__(self, path: Optional[PathLike] = None, *, name: Optional[str] = None,
                 cache_dir: Optional[PathLike] = None, lock_wait: Optional[float] = None):
        if path is None and name is None:
            path = os.getcwd()
        self.path: Optional[str] = None if path is None else os.path.abspath(os.fspath(path))
        self.name: str = name if name is not None else project_name_from_path(self.path or "")
        if not self.name or "/" in self.name or self.name in (".", ".."):
            raise ValueError(f"no project name can be formed from {self.path or self.name!r}")
        self.cache_dir: str = os.fspath(cache_dir) if cache_dir is not None else CACHE_DIR
        self.db_path: str = os.path.join(self.cache_dir, f"{self.name}.{DB_FILE_EXTENSION}")
        self.lock_wait: float = lock_wait_from_environment() if lock_wait is None else float(lock_wait)
        self._checked_origin = False

    def __repr__(self) -> str:
        return f"Project(name={self.name!r}, path={self.path!r}, db_path={self.db_path!r})"

    # ----- plumbing

    def _call(self, function: Callable[..., T], *args: Any, **kwargs: Any) -> T:
        """Runs an engine call, retrying while another process holds the database."""
        deadline = time.monotonic() + self.lock_wait
        delay = 0.02
        while True:
            try:
                return function(*args, **kwargs)
            except RuntimeError as error:
                if not _is_lock_error(error):
                    raise
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise DatabaseLocked(
                        f"another process holds the database {self.db_path} "
                        f"(waited {self.lock_wait:g} s)") from None
                time.sleep(min(delay, remaining))
                delay = min(delay * 2, 0.2)

    @property
    def indexed(self) -> bool:
        """Whether the project has a database."""
        return os.path.exists(self.db_path)

    def _require_database(self) -> None:
        if not self.indexed:
            raise NotIndexed(f"project '{self.name}' is not indexed (no {self.db_path})")
        if not self._checked_origin:
            self._checked_origin = True
            other = self.foreign_origin()
            if other is not None:
                warnings.warn(
                    f"project '{self.name}' was indexed from {other}, not from {self.path}; "
                    f"its answers are about that repository", stacklevel=3)

    def stored_repository(self) -> Optional[str]:
        """The repository path the stored graph was indexed from, as the index was given it; None when
        the graph has no file or the path cannot be told."""
        if not self.indexed:
            return None
        text = self._call(_engine.trace, self.db_path, self.name, "outbound", 64,
                          ["CONTAINS_FOLDER", "CONTAINS_FILE"], 512)
        files = [entry.node for entry in _fan(text) if entry.node.label == "File"]
        if not files:
            files = _nodes(self._call(_engine.search_nodes, self.db_path, "", "File", 1))
        for node in files[:1]:
            prefix = f"{self.name}::"
            qn = node.qualified_name
            if node.file_path is None or not qn.startswith(prefix) or not qn.endswith(_FILE_SUFFIX):
                return None
            rel_path = qn[len(prefix):-len(_FILE_SUFFIX)]
            if node.file_path == rel_path:
                return ""
            if node.file_path.endswith("/" + rel_path):
                return node.file_path[:-len(rel_path) - 1] or "/"
        return None

    def foreign_origin(self) -> Optional[str]:
        """The repository this project's graph was indexed from when that is not `path` (two
        repositories with one folder name share a project name); None when it is `path`, or unknown."""
        if self.path is None:
            return None
        stored = self.stored_repository()
        if not stored or not os.path.isabs(stored):
            return None
        if os.path.realpath(stored) == os.path.realpath(self.path):
            return None
        return stored

    @property
    def repository(self) -> str:
        """The repository whose files the source-reading queries read."""
        if self.path is not None:
            return self.path
        stored = self.stored_repository()
        if stored is None:
            raise NotIndexed(f"the repository of project '{self.name}' is not known; give its path")
        return stored

    # ----- names

    def candidates(self, name: str) -> List[Node]:
        """The equally good nodes a plain name resolves to (see resolve)."""
        self._require_database()
        text = self._call(_engine.search_nodes, self.db_path, name, None, _NO_LIMIT)
        return best_candidates(_nodes(text), name)

    def resolve(self, name: str) -> Optional[str]:
        """The qualified name a name stands for: a name containing "::" is taken as it is; a plain name
        resolves to the node named so (else the node whose name contains it, ignoring case), preferring
        a Function, then a Method, then a Class. None when no node matches; AmbiguousName when several
        equally good nodes do."""
        if "::" in name:
            return name
        found = self.candidates(name)
        if len(found) > 1:
            raise AmbiguousName(name, found)
        return found[0].qualified_name if found else None

    # ----- index

    def index(self, *, fast: bool = False, progress: Optional[Progress] = None, rebuild: bool = False) -> IndexResult:
        """Indexes the repository into the project's database, replacing what it held. `progress(phase,
        done, total)` is called as the run advances ("discover", "parse", "resolve", "enrich",
        "write"); returning False cancels with Cancelled, raising cancels with that exception, and a
        cancelled run keeps the previous database. Files unchanged since the last index are taken from
        its extraction cache instead of being parsed again, unless `rebuild` is true."""
        if self.path is None:
            raise ValueError("a project opened by name has no repository path to index")
        text = self._call(_engine.index, self.path, "fast" if fast else "full", progress, self.cache_dir,
                          rebuild=rebuild)
        self._checked_origin = True
        return IndexResult.from_json(json.loads(text))

    def edge_counts(self) -> Dict[str, int]:
        """Number of edges by store name ("CALLS", ...), most frequent first."""
        self._require_database()

        def count() -> List[Tuple[str, int]]:
            uri = "file:" + urllib.parse.quote(os.path.abspath(self.db_path)) + "?mode=ro"
            try:
                connection = sqlite3.connect(uri, uri=True, timeout=0)
                try:
                    # Edge keys are "{source}:{target}:{STORE_NAME}"; the ids hold no ':'.
                    return connection.execute(
                        "SELECT substr(rest, instr(rest, ':') + 1) AS type, count(*) FROM "
                        "(SELECT substr(key, instr(key, ':') + 1) AS rest FROM edges) "
                        "GROUP BY type").fetchall()
                finally:
                    connection.close()
            except sqlite3.OperationalError as error:
                if "locked" in str(error):
                    raise RuntimeError(_LOCK_TEXT) from None
                raise RuntimeError(f"Store error: {error}") from None

        rows = self._call(count)
        return dict(sorted(rows, key=lambda row: (-row[1], row[0])))

    # ----- queries

    def status(self) -> IndexStatus:
        return IndexStatus.from_json(json.loads(self._call(_engine.index_status, self.db_path)))

    def schema(self) -> GraphSchema:
        self._require_database()
        return GraphSchema.from_json(json.loads(self._call(_engine.get_graph_schema, self.db_path)))

    def search(self, query: str = "", *, label: Optional[str] = None, limit: Optional[int] = None,
               name_pattern: Optional[str] = None, max_degree: Optional[int] = None,
               exclude_entry_points: Optional[bool] = None, relationship: Optional[str] = None) -> List[Node]:
        """Nodes whose name or qualified name contains `query` (ignoring case), filtered, in
        qualified-name order, at most `limit` (default 50)."""
        self._require_database()
        return _nodes(self._call(_engine.search_nodes, self.db_path, query, label, limit, name_pattern,
                                 max_degree, exclude_entry_points, relationship))

    def _resolved(self, name: str) -> Optional[str]:
        self._require_database()
        return self.resolve(name)

    def trace(self, name: str, *, direction: str = "both", depth: int = 3,
              edge_types: Optional[Sequence[str]] = None, limit: Optional[int] = None) -> List[FanEntry]:
        """Breadth-first from a node ("outbound", "inbound" or "both"), the start first at depth 0; with
        `edge_types` (store names such as "CALLS") only those edges are followed. [] for an unknown
        name."""
        qualified_name = self._resolved(name)
        if qualified_name is None:
            return []
        if edge_types is None and limit is None:
            return _fan(self._call(_engine.trace_fan, self.db_path, qualified_name, direction, depth))
        types = list(edge_types if edge_types is not None else EDGE_TYPES)
        return _fan(self._call(_engine.trace, self.db_path, qualified_name, direction, depth, types, limit))

    def callers(self, name: str, *, depth: int = 1, limit: Optional[int] = None) -> List[FanEntry]:
        """The function and its callers up to `depth` calls away, following calls only."""
        return self.trace(name, direction="inbound", depth=depth, edge_types=["CALLS"], limit=limit)

    def callees(self, name: str, *, depth: int = 1, limit: Optional[int] = None) -> List[FanEntry]:
        """The function and what it calls up to `depth` calls away, following calls only."""
        return self.trace(name, direction="outbound", depth=depth, edge_types=["CALLS"], limit=limit)

    def fan(self, name: str, *, direction: str = "both", depth: int = 3,
            include_body: bool = False) -> List[FanEntry]:
        """Breadth-first over every edge type, with each node's source lines when `include_body`."""
        qualified_name = self._resolved(name)
        if qualified_name is None:
            return []
        return _fan(self._call(_engine.trace_fan_with_body, self.db_path, qualified_name, self.repository,
                               direction, depth, include_body))

    def shortest_path(self, source: str, target: str, *, max_depth: Optional[int] = None) -> List[FanEntry]:
        """The shortest chain of outgoing edges from `source` to `target` (at most `max_depth` edges,
        default 5), both ends included; [] when there is none."""
        source_qn = self._resolved(source)
        target_qn = self.resolve(target)
        if source_qn is None or target_qn is None:
            return []
        return _fan(self._call(_engine.trace_path, self.db_path, source_qn, target_qn, max_depth))

    def snippet(self, name: str, *, context: Optional[int] = None) -> Optional[Snippet]:
        """A node's source lines with `context` lines (default 3) on each side; None when the name is
        unknown or the node has no file."""
        qualified_name = self._resolved(name)
        if qualified_name is None:
            return None
        value = json.loads(self._call(_engine.get_snippet, self.db_path, qualified_name, self.repository,
                                      context))
        return None if value is None else Snippet.from_json(value)

    def grep(self, pattern: str, *, limit: Optional[int] = None, ignore_case: bool = False,
             literal: bool = False, globs: Sequence[str] = ()) -> List[CodeMatch]:
        """Lines of the indexed files that match a regular expression (or a literal text), best first:
        definition lines, then lines inside definitions, then the rest. ValueError for an invalid
        pattern."""
        self._require_database()
        text = self._call(_engine.search_code, self.db_path, self.repository, pattern, limit, ignore_case,
                          literal, tuple(globs))
        return [CodeMatch.from_json(value) for value in json.loads(text)]

    def architecture(self) -> Architecture:
        self._require_database()
        return Architecture.from_json(json.loads(self._call(_engine.get_architecture, self.db_path, self.name)))

    def changes(self) -> List[FileChange]:
        """Files added or modified since the last index, in path order."""
        self._require_database()
        text = self._call(_engine.detect_changes, self.db_path, self.repository)
        return [FileChange.from_json(value) for value in json.loads(text)]

    def export(self, *, level: str = "file", edge_types: Optional[Sequence[str]] = None, around: Optional[str] = None,
               depth: int = 2) -> "ExportDocument":
        """The graph, or the part within `depth` steps of `around`, as an export document (see
        veltra._export): at "file" level the files and the edges between them, counted; at "definition"
        level every node. `edge_types` ("CALLS", ...) keeps only those edges."""
        return json.loads(self.export_text(level=level, edge_types=edge_types, around=around, depth=depth))

    def export_text(self, *, level: str = "file", edge_types: Optional[Sequence[str]] = None,
                    around: Optional[str] = None, depth: int = 2) -> str:
        """`export` as the engine's JSON text."""
        from ._export import export_text

        return export_text(self, level=level, edge_types=edge_types, around=around, depth=depth)

    def delete(self) -> bool:
        """Removes the project's database; False when there was none."""
        return bool(_engine.delete_project(self.db_path))


def list_projects(cache_dir: Optional[PathLike] = None) -> List[ProjectEntry]:
    """The project databases in a cache directory (default /tmp/veltra), in directory order."""
    text = _engine.list_projects(os.fspath(cache_dir) if cache_dir is not None else CACHE_DIR)
    return [ProjectEntry.from_json(value) for value in json.loads(text)]
