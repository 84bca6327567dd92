"""`veltra mcp`: the engine's queries as tools of a Model Context Protocol server on stdin/stdout.

Every tool goes through the typed API (`veltra.Project`). Engine work runs on worker threads (the engine
releases the interpreter lock), so the server keeps answering while an index runs. Calls on one database
are queued here instead of failing on the store's lock; an index runs beside queries on the same
database, which read the previous graph until the new one replaces it. Only while the index discovers the
files do queries wait: right after discovery the engine opens the old database once to prove it free.

Only protocol messages go to stdout; logs go to stderr. Every failure of a call becomes a tool result with
isError, whatever it raised (the engine's internal fault included); only KeyboardInterrupt and SystemExit
end the server."""
from __future__ import annotations

import argparse
import json
import logging
import os
import sys
import threading
import warnings
from typing import Any, Awaitable, Callable, Dict, List, Optional, Sequence, Tuple
from urllib.parse import unquote, urlparse

import anyio
import anyio.lowlevel
import anyio.to_thread
import jsonschema
import mcp_types as types
from mcp.server import Server, ServerRequestContext
from mcp.server.stdio import stdio_server
from mcp.shared.exceptions import MCPDeprecationWarning
from mcp_types.version import MODERN_PROTOCOL_VERSIONS

from . import __version__
from ._mcp_schemas import CODE_COUNT_CAP, LIST_CAP, MAX_CANDIDATES, SNIPPET_MAX_LINES, TOOLS
from ._project import CACHE_DIR, AmbiguousName, Project, list_projects
from ._records import FanEntry, IndexResult, to_json

log = logging.getLogger("veltra.mcp")

SERVER_NAME = "veltra"
INSTRUCTIONS = (
    "Veltra answers questions about the code of local repositories from a code graph. Index a repository "
    "once with index_repository, then use get_architecture for an overview, search_nodes to find names, "
    "find_callers / find_callees / trace_path to follow calls, get_snippet to read a definition and "
    "search_code to grep. refresh re-indexes only when files changed. Every tool but index_repository and "
    "list_projects takes the repository's path as repo.")

_NO_LIMIT = 2**32 - 1
_PROGRESS_INTERVAL = 0.1
# Share of the progress bar each phase of an index run fills, in order.
_PHASES = (("discover", 2.0), ("parse", 78.0), ("resolve", 5.0), ("enrich", 10.0), ("write", 5.0))
_ROOTS_KEY = "roots"


class ToolFailure(Exception):
    """A call that cannot be answered; its message is what the agent reads."""


# ----- answers


def _list_answer(items: Sequence[Any], limit: int) -> Dict[str, Any]:
    total = len(items)
    shown = [to_json(item) for item in items[:limit]]
    return {"items": shown, "total": total, "truncated": len(shown) < total}


def _ambiguous(error: AmbiguousName) -> Dict[str, Any]:
    return {"ambiguous": True, "candidates": [to_json(node) for node in error.candidates[:MAX_CANDIDATES]]}


# ----- serialisation of database work


class _DatabaseLocks:
    """One lock per database file. Engine calls on a database hold its lock, so concurrent calls queue
    instead of meeting the store's own lock; a waiter polls, so that a cancelled call stops waiting."""

    def __init__(self) -> None:
        self._guard = threading.Lock()
        self._locks: Dict[str, threading.Lock] = {}
        self.index_gate = threading.Lock()  # one index run per process at a time

    def for_database(self, db_path: str) -> threading.Lock:
        with self._guard:
            return self._locks.setdefault(os.path.realpath(db_path), threading.Lock())

    @staticmethod
    async def acquire(lock: threading.Lock) -> None:
        delay = 0.002
        while not lock.acquire(blocking=False):
            await anyio.sleep(delay)
            delay = min(delay * 2, 0.05)


async def _run_locked(lock: threading.Lock, work: Callable[[], Any]) -> Any:
    await _DatabaseLocks.acquire(lock)
    try:
        return await anyio.to_thread.run_sync(work)
    finally:
        lock.release()


class _IndexRun:
    """What an index run shares with its engine thread: the cancel flag that the progress callback
    reports to the engine, the newest progress for the forwarder, and the database lock that the
    engine's own open of the old database needs (held until discovery is over)."""

    def __init__(self, db_lock: threading.Lock) -> None:
        self.cancelled = threading.Event()
        self.db_lock = db_lock
        self.holding = False
        # Reports not yet sent: the first of each phase is kept, so that a short phase is still
        # announced; later reports of the same phase replace the last one.
        self.pending: List[Tuple[float, str, str, bool]] = []  # (value, message, phase, first of its phase)
        self._last_phase = ""
        self.highest = 0.0
        self.sent = -1.0  # the last value sent to the client
        self._latest_guard = threading.Lock()

    def _hold(self, wanted: bool) -> bool:
        """Takes or gives back the database lock; False when cancelled while waiting for it."""
        if wanted and not self.holding:
            while not self.db_lock.acquire(timeout=0.05):
                if self.cancelled.is_set():
                    return False
            self.holding = True
        elif not wanted and self.holding:
            self.db_lock.release()
            self.holding = False
        return True

    def release(self) -> None:
        self._hold(False)

    def progress(self, phase: str, done: int, total: int) -> bool:
        """The engine's progress callback; False cancels the run."""
        if self.cancelled.is_set():
            return False
        # The engine opens the old database once, after discovering the files: queries on it wait until
        # then, and run beside every later phase (the new database replaces the old one by a rename).
        if not self._hold(phase == "discover"):
            return False
        start = 0.0
        for name, share in _PHASES:
            if name == phase:
                fraction = min(done / total, 1.0) if total > 0 else 0.0
                # Progress never goes back, not even when a run starts over after meeting a held database.
                self.highest = max(self.highest, round(start + share * fraction, 2))
                message = f"{phase} {done}/{total}" if total > 0 else phase
                with self._latest_guard:
                    first = phase != self._last_phase
                    self._last_phase = phase
                    last = self.pending[-1] if self.pending else None
                    if not first and last is not None and last[2] == phase and not last[3]:
                        self.pending[-1] = (self.highest, message, phase, False)
                    else:  # a phase's first report is kept, so that even a short phase is announced
                        self.pending.append((self.highest, message, phase, first))
                break
            start += share
        return not self.cancelled.is_set()

    def take_pending(self) -> List[Tuple[float, str]]:
        with self._latest_guard:
            pending, self.pending = self.pending, []
        return [(value, message) for value, message, _, _ in pending]


# ----- the server


class VeltraServer:
    def __init__(self, cache_dir: Optional[str] = None) -> None:
        self.cache_dir = cache_dir or CACHE_DIR
        self.locks = _DatabaseLocks()
        self.validators = {shape.name: jsonschema.Draft202012Validator(shape.input_schema) for shape in TOOLS}
        self.handlers: Dict[str, Callable[["_Call"], Awaitable[Dict[str, Any]]]] = {
            "index_repository": self.index_repository,
            "search_nodes": self.search_nodes,
            "find_callers": self.find_callers,
            "find_callees": self.find_callees,
            "trace_path": self.trace_path,
            "get_snippet": self.get_snippet,
            "search_code": self.search_code,
            "get_architecture": self.get_architecture,
            "detect_changes": self.detect_changes,
            "refresh": self.refresh,
            "list_projects": self.list_projects,
        }
        self.tools = [
            types.Tool(
                name=shape.name,
                title=shape.title,
                description=shape.description,
                input_schema=shape.input_schema,
                output_schema=shape.output_schema,
                annotations=types.ToolAnnotations(
                    title=shape.title,
                    read_only_hint=shape.read_only,
                    destructive_hint=False,
                    idempotent_hint=True,
                    open_world_hint=False,
                ),
            )
            for shape in TOOLS
        ]
        self.server: Server[Any] = Server(
            SERVER_NAME,
            version=__version__,
            title="Veltra code graph",
            instructions=INSTRUCTIONS,
            on_list_tools=self._list_tools,
            on_call_tool=self._call_tool,
        )

    # ----- protocol handlers

    async def _list_tools(self, ctx: ServerRequestContext[Any], params: Any) -> types.ListToolsResult:
        return types.ListToolsResult(tools=self.tools)

    async def _call_tool(self, ctx: ServerRequestContext[Any],
                         params: types.CallToolRequestParams) -> types.CallToolResult | types.InputRequiredResult:
        handler = self.handlers.get(params.name)
        if handler is None:
            return _error_result(f"Unknown tool '{params.name}'. Tools: {', '.join(self.handlers)}.")
        arguments = dict(params.arguments or {})
        problems = sorted(self.validators[params.name].iter_errors(arguments), key=lambda e: list(e.path))
        if problems:
            return _error_result(f"Invalid arguments for {params.name}: {_describe(problems[0])}")
        call = _Call(self, ctx, params, arguments)
        try:
            answer = await handler(call)
        except _NeedRoots as need:
            return need.result
        except ToolFailure as failure:
            return _error_result(str(failure))
        except (KeyboardInterrupt, SystemExit):
            raise
        except anyio.get_cancelled_exc_class():
            raise
        except BaseException as error:  # the engine's internal fault derives from BaseException
            log.warning("%s failed: %s: %s", params.name, type(error).__name__, error)
            return _error_result(_error_text(error))
        text = json.dumps(answer, ensure_ascii=False, separators=(",", ":"))
        return types.CallToolResult(content=[types.TextContent(type="text", text=text)],
                                    structured_content=answer)

    # ----- tools

    async def index_repository(self, call: "_Call") -> Dict[str, Any]:
        path = _repository_path(call.arguments["path"])
        if not os.path.isdir(path):
            raise ToolFailure(f"No directory at {path}: index_repository needs the path of a repository.")
        project = self._project(path)
        result = await self._index(call, project, fast=call.arguments.get("mode") == "fast", rebuild=True)
        return to_json(result)

    async def search_nodes(self, call: "_Call") -> Dict[str, Any]:
        project = await call.indexed_project()
        a = call.arguments
        limit = a.get("limit", 20)
        nodes = await call.query(project, lambda: project.search(
            a["query"], label=a.get("label"), name_pattern=a.get("name_pattern"),
            relationship=a.get("relationship"), limit=_NO_LIMIT))
        return _list_answer(nodes, limit)

    async def find_callers(self, call: "_Call") -> Dict[str, Any]:
        return await self._walk(call, "inbound")

    async def find_callees(self, call: "_Call") -> Dict[str, Any]:
        return await self._walk(call, "outbound")

    async def _walk(self, call: "_Call", direction: str) -> Dict[str, Any]:
        project = await call.indexed_project()
        a = call.arguments
        depth, limit = a.get("depth", 1), a.get("limit", 50)
        try:
            entries = await call.query(project, lambda: project.trace(
                a["name"], direction=direction, depth=depth, edge_types=["CALLS"]))
        except AmbiguousName as error:
            return _ambiguous(error)
        if not entries:
            raise ToolFailure(_unknown_name(a["name"], project))
        answer = _list_answer(entries[1:], limit)
        answer["root"] = to_json(entries[0].node)
        return answer

    async def trace_path(self, call: "_Call") -> Dict[str, Any]:
        project = await call.indexed_project()
        a = call.arguments
        max_depth = a.get("max_depth", 5)

        def shortest() -> List[FanEntry]:
            source = project.resolve(a["from_name"])
            target = project.resolve(a["to_name"])
            if source is None or target is None:
                raise ToolFailure(_unknown_name(a["from_name"] if source is None else a["to_name"], project))
            tree = project.trace(source, direction="outbound", depth=max_depth, edge_types=["CALLS"])
            return _path_in_tree(tree, target)

        try:
            path = await call.query(project, shortest)
        except AmbiguousName as error:
            return _ambiguous(error)
        return _list_answer(path, len(path))

    async def get_snippet(self, call: "_Call") -> Dict[str, Any]:
        project = await call.indexed_project()
        a = call.arguments
        name = a["qualified_name"]
        try:
            snippet = await call.query(project, lambda: project.snippet(name, context=a.get("context_lines", 3)))
        except AmbiguousName as error:
            return _ambiguous(error)
        if snippet is None:
            raise ToolFailure(_unknown_name(name, project, snippet=True))
        answer = to_json(snippet)
        lines = answer["content"].split("\n")
        if len(lines) > SNIPPET_MAX_LINES:
            answer["content"] = "\n".join(lines[:SNIPPET_MAX_LINES])
            answer["line_end"] = answer["line_start"] + SNIPPET_MAX_LINES - 1
            answer["truncated"] = True
        return answer

    async def search_code(self, call: "_Call") -> Dict[str, Any]:
        project = await call.indexed_project()
        a = call.arguments
        globs = (a["glob"],) if a.get("glob") else ()
        matches = await call.query(project, lambda: project.grep(
            a["pattern"], limit=CODE_COUNT_CAP, ignore_case=a.get("ignore_case", False),
            literal=a.get("literal", False), globs=globs))
        return _list_answer(matches, a.get("limit", 50))

    async def get_architecture(self, call: "_Call") -> Dict[str, Any]:
        project = await call.indexed_project()
        answer = to_json(await call.query(project, project.architecture))
        cut = False
        for key in ("languages", "top_files", "entry_points", "packages"):
            if len(answer[key]) > LIST_CAP:
                answer[key] = answer[key][:LIST_CAP]
                cut = True
        if cut:
            answer["truncated"] = True
        return answer

    async def detect_changes(self, call: "_Call") -> Dict[str, Any]:
        project = await call.indexed_project()
        return _list_answer(await call.query(project, project.changes), LIST_CAP)

    async def refresh(self, call: "_Call") -> Dict[str, Any]:
        project = await call.indexed_project()
        changes = await call.query(project, project.changes)
        answer: Dict[str, Any] = {"reindexed": False, "changes": _list_answer(changes, LIST_CAP), "index": None}
        if changes:
            answer["index"] = to_json(await self._index(call, project, fast=False))
            answer["reindexed"] = True
        return answer

    async def list_projects(self, call: "_Call") -> Dict[str, Any]:
        entries = await anyio.to_thread.run_sync(lambda: list_projects(self.cache_dir))
        return _list_answer(entries, LIST_CAP)

    # ----- helpers

    def _project(self, path: str) -> Project:
        try:
            return Project(path, cache_dir=self.cache_dir)
        except ValueError as error:
            raise ToolFailure(str(error)) from None

    async def _index(self, call: "_Call", project: Project, fast: bool, rebuild: bool = False) -> IndexResult:
        """Runs an index on a worker thread. Progress goes to the client every 0.1 s when it asked for
        it; a cancelled request tells the engine to stop (the progress callback answers False) and waits
        until it has, so that the staged file is gone and the next index can start at once."""
        run = _IndexRun(self.locks.for_database(project.db_path))
        outcome: List[Any] = []

        def work() -> None:
            try:
                outcome.append(_index_in_thread(project, run, fast, rebuild))
            except BaseException as error:  # handed to the calling task below, unwrapped
                outcome.append(error)

        await _DatabaseLocks.acquire(self.locks.index_gate)
        try:
            async with anyio.create_task_group() as group:
                group.start_soon(_forward_progress, run, call.ctx)
                group.start_soon(_watch_cancel, run)
                await anyio.to_thread.run_sync(work)
                group.cancel_scope.cancel()
        finally:
            self.locks.index_gate.release()
        # A cancelled request ends here as cancelled, not with the engine's Cancelled as its answer.
        await anyio.lowlevel.checkpoint_if_cancelled()
        if isinstance(outcome[0], BaseException):
            raise outcome[0]
        await _send_progress(call.ctx, run, final=True)
        return outcome[0]


def _index_in_thread(project: Project, run: _IndexRun, fast: bool, rebuild: bool) -> IndexResult:
    try:
        if not run._hold(True):  # the engine opens the old database right after discovery
            raise _cancelled_error()
        return project.index(fast=fast, progress=run.progress, rebuild=rebuild)
    finally:
        run.release()


async def _watch_cancel(run: _IndexRun) -> None:
    try:
        await anyio.sleep_forever()
    finally:
        run.cancelled.set()


async def _forward_progress(run: _IndexRun, ctx: ServerRequestContext[Any]) -> None:
    while True:
        await anyio.sleep(_PROGRESS_INTERVAL)
        await _send_progress(ctx, run)


async def _send_progress(ctx: ServerRequestContext[Any], run: _IndexRun, final: bool = False) -> None:
    for value, message in [(100.0, "done")] if final else run.take_pending():
        if value <= run.sent:  # each notification must say more than the last
            continue
        run.sent = value
        try:
            await ctx.session.report_progress(value, 100.0, message)
        except (anyio.BrokenResourceError, anyio.ClosedResourceError):
            return
        except Exception as error:  # a progress report never fails the call
            log.debug("progress not sent: %s", error)


def _cancelled_error() -> BaseException:
    from . import Cancelled

    return Cancelled("the index was cancelled")


class _NeedRoots(Exception):
    """Raised to answer a call with a request for the client's roots (2026-07-28 clients)."""

    def __init__(self, result: types.InputRequiredResult) -> None:
        self.result = result


class _Call:
    """One tools/call: its arguments, and the repository it is about."""

    def __init__(self, server: VeltraServer, ctx: ServerRequestContext[Any],
                 params: types.CallToolRequestParams, arguments: Dict[str, Any]) -> None:
        self.server = server
        self.ctx = ctx
        self.params = params
        self.arguments = arguments

    async def repository(self) -> str:
        repo = self.arguments.get("repo")
        if repo:
            return _repository_path(repo)
        roots = await self._roots()
        if len(roots) == 1:
            return roots[0]
        if not roots:
            raise ToolFailure("Give repo, the path of the repository (the client declared no root to "
                              "default to).")
        raise ToolFailure(f"Give repo: the client declared {len(roots)} roots ({', '.join(roots)}), so "
                          "none is the default.")

    async def indexed_project(self) -> Project:
        project = self.server._project(await self.repository())
        status = await _run_locked(self.server.locks.for_database(project.db_path),
                                   lambda: project.status() if project.indexed else None)
        if status is None or not status.indexed:
            raise ToolFailure(f"The repository {project.path} has not been indexed yet: call "
                              f"index_repository with path \"{project.path}\" first (it can take a few "
                              "minutes on a large repository).")
        return project

    async def query(self, project: Project, work: Callable[[], Any]) -> Any:
        return await _run_locked(self.server.locks.for_database(project.db_path), work)

    async def _roots(self) -> List[str]:
        capabilities = self.ctx.session.client_capabilities
        if capabilities is None or capabilities.roots is None:
            return []
        if self.ctx.protocol_version in MODERN_PROTOCOL_VERSIONS:
            answer = (self.params.input_responses or {}).get(_ROOTS_KEY)
            if not isinstance(answer, types.ListRootsResult):
                raise _NeedRoots(types.InputRequiredResult(input_requests={_ROOTS_KEY: types.ListRootsRequest()}))
        else:
            with anyio.fail_after(10):
                answer = await self.ctx.session.list_roots()
        return [path for path in (_root_path(root.uri) for root in answer.roots) if path is not None]


def _root_path(uri: Any) -> Optional[str]:
    parsed = urlparse(str(uri))
    if parsed.scheme != "file":
        return None
    return os.path.normpath(unquote(parsed.path)) or "/"


def _repository_path(text: str) -> str:
    return os.path.abspath(os.path.expanduser(text))


def _path_in_tree(tree: List[FanEntry], target_qn: str) -> List[FanEntry]:
    """The chain from a breadth-first tree's root to the node named `target_qn`, following each entry's
    edge back to the node it came from; [] when the tree does not reach it."""
    if not tree:
        return []
    by_id = {entry.node.id: entry for entry in tree}
    end = next((entry for entry in tree if entry.node.qualified_name == target_qn), None)
    if end is None:
        return []
    chain = [end]
    while chain[-1].edge is not None:
        chain.append(by_id[chain[-1].edge.source_id])
    chain.reverse()
    return chain


def _unknown_name(name: str, project: Project, snippet: bool = False) -> str:
    what = "with the qualified name" if snippet and "::" in name else "named"
    return (f"No node {what} '{name}' in project '{project.name}'. search_nodes finds names and qualified "
            "names.")


def _describe(problem: jsonschema.ValidationError) -> str:
    where = ".".join(str(part) for part in problem.path)
    return f"{where}: {problem.message}" if where else problem.message


def _error_text(error: BaseException) -> str:
    text = str(error) or type(error).__name__
    if isinstance(error, (RuntimeError, ValueError, OSError, LookupError)):
        return text
    return f"{type(error).__name__}: {text}"


def _error_result(message: str) -> types.CallToolResult:
    return types.CallToolResult(content=[types.TextContent(type="text", text=message)], is_error=True)


# ----- running


async def serve(cache_dir: Optional[str] = None) -> None:
    """Serves one client on stdin/stdout until it closes its end."""
    veltra = VeltraServer(cache_dir)
    # The request-level tracing middleware needs an exporter to be of any use; drop it.
    veltra.server.middleware = []
    async with stdio_server() as (read_stream, write_stream):
        await veltra.server.run(read_stream, write_stream, veltra.server.create_initialization_options())


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="veltra mcp", description="Serve the Model Context Protocol on stdio.")
    parser.add_argument("--cache-dir", default=None, help="directory of the project databases (default "
                        f"{CACHE_DIR})")
    parser.add_argument("--log-level", default="WARNING", help="log level on stderr (default WARNING)")
    options = parser.parse_args(argv)
    return run(cache_dir=options.cache_dir or os.environ.get("VELTRA_CACHE_DIR") or None,
               log_level=options.log_level)


def run(cache_dir: Optional[str] = None, log_level: str = "WARNING") -> int:
    logging.basicConfig(stream=sys.stderr, level=getattr(logging, str(log_level).upper(), logging.WARNING),
                        format="%(asctime)s veltra-mcp %(levelname)s %(message)s")
    warnings.simplefilter("ignore", MCPDeprecationWarning)
    # Warnings of the typed API (a project indexed from another repository of the same folder name)
    # go to the log on stderr.
    logging.captureWarnings(True)
    try:
        anyio.run(serve, cache_dir)
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
