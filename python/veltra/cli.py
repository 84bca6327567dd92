"""The `veltra` command: index a repository and ask its graph questions from a shell.

Output follows the habits of ripgrep and git: tables and highlighted source on a terminal, plain lines
when piped, `--json` for machines, errors as one line on stderr, and exit codes a script can rely on:
0 found or done, 1 nothing found, 2 error, 130 interrupted."""
from __future__ import annotations

import argparse
import json
import os
import re
import sys
import time
import warnings
from typing import Any, Callable, List, NoReturn, Optional, Sequence, TextIO

from . import __version__, _records
from ._project import (AmbiguousName, DatabaseLocked, Project, list_projects, lock_wait_from_environment,
                       project_name_from_path)
from ._records import CodeMatch, FanEntry, Node

EXIT_FOUND = 0
EXIT_NOTHING = 1
EXIT_ERROR = 2
EXIT_INTERRUPTED = 130

PROGRAM = "veltra"


class UsageError(Exception):
    pass


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UsageError(message)


def _non_negative(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if not 0 <= value <= 2**32 - 1:
        raise argparse.ArgumentTypeError(f"out of range: {text}")
    return value


def _seconds(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of seconds: {text!r}") from None
    if not 0 <= value < float("inf"):
        raise argparse.ArgumentTypeError(f"not a number of seconds: {text!r}")
    return value


def _common_options(parser: argparse.ArgumentParser, suppress: bool) -> None:
    """Options every command takes, before or after its name."""

    def default(value: Any) -> Any:
        return argparse.SUPPRESS if suppress else value

    parser.add_argument("-C", dest="directory", metavar="PATH", default=default(None),
                        help="use the repository at PATH instead of the current one")
    parser.add_argument("--project", metavar="NAME", default=default(None),
                        help="use the indexed project NAME (its repository is the one it was indexed from)")
    parser.add_argument("--wait", type=_seconds, metavar="SECONDS", default=default(None),
                        help="how long to wait for a database another process holds "
                             "(default: VELTRA_LOCK_WAIT, else 5)")
    parser.add_argument("--cache-dir", metavar="DIR", default=default(None),
                        help="directory of the project databases (default: VELTRA_CACHE_DIR, else /tmp/veltra)")
    parser.add_argument("--json", action="store_true", default=default(False),
                        help="print the answer as JSON")


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(prog=PROGRAM, description="Index a repository into a code graph and query it.")
    parser.add_argument("--version", action="version", version=f"{PROGRAM} {__version__}")
    _common_options(parser, suppress=False)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)

    def command(name: str, handler: Callable[..., int], help_text: str) -> argparse.ArgumentParser:
        sub = commands.add_parser(name, help=help_text, description=help_text)
        _common_options(sub, suppress=True)
        sub.set_defaults(handler=handler)
        return sub

    sub = command("index", _index, "index a repository (default: the current one)")
    sub.add_argument("path", nargs="?", metavar="PATH")
    sub.add_argument("--fast", action="store_true", help="skip tests, fixtures, docs and generated files")

    command("status", _status, "whether the project is indexed, and its size")
    command("projects", _projects, "list the indexed projects")

    sub = command("search", _search, "find nodes whose name or qualified name contains QUERY")
    sub.add_argument("query", metavar="QUERY")
    sub.add_argument("--label", help="only nodes with this label (Function, Method, Class, File, ...)")
    sub.add_argument("--limit", type=_non_negative, help="at most this many nodes (default 50)")
    sub.add_argument("--name-pattern", metavar="REGEX", help="only nodes whose name matches REGEX")
    sub.add_argument("--max-degree", type=_non_negative, metavar="N", help="only nodes with at most N edges")
    sub.add_argument("--exclude-entry-points", action="store_true",
                     help="leave out main, __init__, tests and routes")
    sub.add_argument("--relationship", metavar="EDGE_TYPE",
                     help="only nodes touching an edge of this type (CALLS, IMPORTS, ...)")

    for name, handler, text in (("callers", _callers, "functions that call NAME"),
                                ("callees", _callees, "functions that NAME calls")):
        sub = command(name, handler, text)
        sub.add_argument("name", metavar="NAME")
        sub.add_argument("--depth", type=_non_negative, default=1, help="calls away to follow (default 1)")
        sub.add_argument("--limit", type=_non_negative, help="at most this many functions")

    sub = command("trace", _trace, "the shortest call path from FROM to TO")
    sub.add_argument("source", metavar="FROM")
    sub.add_argument("target", metavar="TO")
    sub.add_argument("--max-depth", type=_non_negative, help="longest path to look for, in edges (default 5)")

    sub = command("snippet", _snippet, "the source of NAME")
    sub.add_argument("name", metavar="NAME")
    sub.add_argument("--context", type=_non_negative, help="lines around it (default 3)")

    sub = command("grep", _grep, "search the indexed files for a regular expression")
    sub.add_argument("pattern", metavar="PATTERN")
    sub.add_argument("-i", "--ignore-case", action="store_true")
    sub.add_argument("-F", "--fixed-strings", action="store_true", help="PATTERN is a literal text")
    sub.add_argument("-g", "--glob", action="append", default=[], metavar="GLOB",
                     help="only files matching GLOB (!GLOB excludes); may be repeated")
    sub.add_argument("--limit", type=_non_negative, help="at most this many lines")

    command("arch", _arch, "languages, files and packages of the project")
    command("changes", _changes, "files added or modified since the last index")
    command("delete", _delete, "delete the project's database")
    command("mcp", _mcp, "serve the tools of an AI agent (Model Context Protocol) on stdin/stdout")
    from ._graph_commands import add_commands

    add_commands(command, _non_negative)
    return parser


# ----- output


class Output:
    """Where answers go: JSON, a rich console on a terminal, or plain lines."""

    def __init__(self, as_json: bool, stdout: TextIO, stderr: TextIO):
        self.json = as_json
        self.stdout = stdout
        self.stderr = stderr
        self._console = None

    @property
    def terminal(self) -> bool:
        return not self.json and self.stdout.isatty()

    @property
    def console(self) -> Any:
        if self._console is None:
            from rich.console import Console

            self._console = Console(file=self.stdout, highlight=False, soft_wrap=False)
        return self._console

    def emit_json(self, value: Any) -> None:
        self.stdout.write(json.dumps(_records.to_json(value), ensure_ascii=False, separators=(",", ":")) + "\n")

    def line(self, text: str = "") -> None:
        self.stdout.write(text + "\n")

    def warn(self, message: str) -> None:
        self.stderr.write(f"{PROGRAM}: warning: {_one_line(message)}\n")

    def note(self, message: str) -> None:
        self.stderr.write(f"{PROGRAM}: {_one_line(message)}\n")

    def error(self, message: str) -> None:
        self.stderr.write(f"{PROGRAM}: error: {_one_line(message)}\n")


def _one_line(message: str) -> str:
    return " ".join(str(message).split()) or "unknown error"


def _location(node: Node) -> str:
    if node.file_path is None:
        return ""
    if node.line_start:
        return f"{node.file_path}:{node.line_start}"
    return node.file_path


def _escape(text: str) -> str:
    from rich.markup import escape

    return escape(text)


# ----- the project of a command


def _repository_root(start: str, cache_dir: Optional[str]) -> str:
    """The repository around `start`: the nearest folder that is an indexed project's repository, else
    the nearest holding ".git", else `start` itself."""
    start = os.path.abspath(start)
    work_tree = None
    folder = start
    while True:
        project = Project(folder, cache_dir=cache_dir, lock_wait=0) if _named(folder) else None
        if project is not None and project.indexed:
            try:
                if project.foreign_origin() is None:
                    return folder
            except DatabaseLocked:
                # Held by someone else right now: the query itself waits for it.
                return folder
        if work_tree is None and os.path.exists(os.path.join(folder, ".git")):
            work_tree = folder
        parent = os.path.dirname(folder)
        if parent == folder:
            return work_tree or start
        folder = parent


def _named(folder: str) -> bool:
    name = project_name_from_path(folder)
    return bool(name) and "/" not in name and name not in (".", "..")


def _cache_dir(args: argparse.Namespace) -> Optional[str]:
    return args.cache_dir or os.environ.get("VELTRA_CACHE_DIR") or None


def _open_project(args: argparse.Namespace, path: Optional[str] = None) -> Project:
    cache_dir = _cache_dir(args)
    wait = args.wait if args.wait is not None else lock_wait_from_environment()
    if path is not None:
        return Project(path, cache_dir=cache_dir, lock_wait=wait)
    if args.project is not None:
        if args.directory is not None:
            raise UsageError("-C and --project cannot be used together")
        return Project(name=args.project, cache_dir=cache_dir, lock_wait=wait)
    if args.directory is not None:
        if not os.path.isdir(args.directory):
            raise UsageError(f"-C {args.directory}: no such directory")
        return Project(args.directory, cache_dir=cache_dir, lock_wait=wait)
    return Project(_repository_root(os.getcwd(), cache_dir), cache_dir=cache_dir, lock_wait=wait)


def _require_indexed(project: Project) -> None:
    if not project.indexed:
        where = f" {project.path}" if project.path else ""
        raise LookupError(f"project '{project.name}' is not indexed; run: {PROGRAM} index{where}")


def _resolve(project: Project, name: str, out: Output) -> Optional[str]:
    """The qualified name a command's NAME stands for; None (after saying so) when nothing matches."""
    _require_indexed(project)
    qualified_name = project.resolve(name)
    if qualified_name is None:
        out.note(f"no node matches '{name}'")
    return qualified_name


# ----- index


class IndexProgress:
    """The progress callback of an index run: remembers the file count, and on a terminal draws a bar
    per phase on stderr (phase, done/total, rate, time left)."""

    UNITS = {"parse": "files", "enrich": "passes"}

    def __init__(self, stderr: TextIO, draw: bool):
        self.files: Optional[int] = None
        self._phase: Optional[str] = None
        self._task: Any = None
        self._last_refresh = 0.0
        self._progress: Any = None
        if draw:
            self._progress = _make_progress(stderr)
            self._progress.start()

    def __call__(self, phase: str, done: int, total: int) -> None:
        if phase == "parse" and total:
            self.files = total
        if self._progress is None:
            return None
        if phase != self._phase:
            self._finish_task()
            self._phase = phase
            self._task = self._progress.add_task(phase, total=total or None, unit=self.UNITS.get(phase, ""),
                                                 counted=False)
            self._last_refresh = 0.0
        if total:
            self._progress.update(self._task, completed=done, total=total, counted=True)
        else:
            self._progress.update(self._task, completed=done, total=None)
        now = time.monotonic()
        if now - self._last_refresh >= 0.1:
            self._last_refresh = now
            self._progress.refresh()
        return None

    def _finish_task(self) -> None:
        if self._task is not None:
            task = self._progress.tasks[-1]
            total = task.total or 1
            self._progress.update(self._task, completed=total, total=total)

    def close(self, finished: bool) -> None:
        if self._progress is None:
            return
        if finished:
            self._finish_task()
        self._progress.refresh()
        self._progress.stop()
        self._progress = None


def _make_progress(stderr: TextIO) -> Any:
    from rich.console import Console
    from rich.progress import (BarColumn, Progress, ProgressColumn, TaskProgressColumn, TextColumn,
                               TimeElapsedColumn, TimeRemainingColumn)
    from rich.text import Text

    class CountColumn(ProgressColumn):
        def render(self, task: Any) -> Text:
            if not task.fields.get("counted"):
                return Text("")
            return Text(f"{int(task.completed)}/{int(task.total)} {task.fields.get('unit', '')}".rstrip())

    class RateColumn(ProgressColumn):
        def render(self, task: Any) -> Text:
            speed = task.finished_speed or task.speed
            if task.fields.get("unit") != "files" or not task.fields.get("counted") or not speed:
                return Text("")
            return Text(f"{speed:,.0f} files/s")

    return Progress(TextColumn("{task.description:<8}"), BarColumn(), TaskProgressColumn(), CountColumn(),
                    RateColumn(), TimeRemainingColumn(), TimeElapsedColumn(),
                    console=Console(file=stderr), auto_refresh=False, transient=False)


def _index(args: argparse.Namespace, out: Output) -> int:
    if args.path is not None and (args.directory is not None or args.project is not None):
        raise UsageError("give the repository either as PATH or with -C, not both")
    if args.path is None and args.project is not None:
        raise UsageError("index needs a repository path, not a project name")
    path = args.path if args.path is not None else (args.directory or _repository_root(os.getcwd(), _cache_dir(args)))
    if not os.path.isdir(path):
        raise LookupError(f"{path}: no such directory")
    project = _open_project(args, path=path)
    replaced = project.foreign_origin() if project.indexed else None

    progress = IndexProgress(out.stderr, draw=out.stderr.isatty())
    started = time.monotonic()
    finished = False
    try:
        result = project.index(fast=args.fast, progress=progress)
        finished = True
    finally:
        progress.close(finished)
    seconds = time.monotonic() - started
    if replaced is not None:
        out.warn(f"replaced project '{project.name}' indexed from {replaced} with {project.path}")
    if out.json:
        out.emit_json(result)
        return EXIT_FOUND

    files = progress.files
    if result.parsed is not None:
        files = result.parsed + (result.reused or 0)
    edge_counts = project.edge_counts()
    headline = (f"indexed {project.name} ({project.path}): "
                f"{files if files is not None else '?'} files, {result.node_count} nodes, "
                f"{result.edge_count} edges in {seconds:.2f} s")
    by_type = ", ".join(f"{name} {count}" for name, count in edge_counts.items())
    if out.terminal:
        out.console.print(_escape(headline))
        if by_type:
            out.console.print(f"[dim]edges: {_escape(by_type)}[/dim]")
    else:
        out.line(headline)
        if by_type:
            out.line(f"edges: {by_type}")
    return EXIT_FOUND


# ----- queries


def _status(args: argparse.Namespace, out: Output) -> int:
    project = _open_project(args)
    status = project.status()
    if out.json:
        out.emit_json(status)
    elif status.indexed:
        out.line(f"{project.name}: indexed, {status.node_count} nodes, {status.edge_count} edges ({project.db_path})")
    else:
        out.line(f"{project.name}: not indexed")
    return EXIT_FOUND if status.indexed else EXIT_NOTHING


def _projects(args: argparse.Namespace, out: Output) -> int:
    entries = list_projects(_cache_dir(args))
    if out.json:
        out.emit_json(entries)
    elif out.terminal and entries:
        from rich.table import Table

        table = Table(box=None, header_style="bold")
        table.add_column("project")
        table.add_column("nodes", justify="right")
        table.add_column("edges", justify="right")
        table.add_column("database", style="dim")
        for entry in entries:
            table.add_row(_escape(entry.name), str(entry.node_count), str(entry.edge_count), _escape(entry.db_path))
        out.console.print(table)
    else:
        for entry in entries:
            out.line(f"{entry.name}\t{entry.node_count}\t{entry.edge_count}\t{entry.db_path}")
    return EXIT_FOUND if entries else EXIT_NOTHING


def _node_table(nodes: Sequence[Node], out: Output) -> None:
    if out.terminal:
        from rich.table import Table

        table = Table(box=None, header_style="bold")
        table.add_column("label", style="cyan")
        table.add_column("qualified name", style="bold")
        table.add_column("location", style="dim")
        for node in nodes:
            table.add_row(node.label, _escape(node.qualified_name), _escape(_location(node)))
        out.console.print(table)
    else:
        for node in nodes:
            out.line(f"{node.label}\t{node.qualified_name}\t{_location(node)}")


def _search(args: argparse.Namespace, out: Output) -> int:
    project = _open_project(args)
    _require_indexed(project)
    nodes = project.search(args.query, label=args.label, limit=args.limit, name_pattern=args.name_pattern,
                           max_degree=args.max_degree,
                           exclude_entry_points=True if args.exclude_entry_points else None,
                           relationship=args.relationship)
    if out.json:
        out.emit_json(nodes)
    else:
        _node_table(nodes, out)
    return EXIT_FOUND if nodes else EXIT_NOTHING


def _fan_lines(entries: Sequence[FanEntry], out: Output) -> None:
    for entry in entries[1:]:
        indent = "  " * (entry.depth - 1)
        if out.terminal:
            out.console.print(f"{indent}[bold]{_escape(entry.node.qualified_name)}[/bold]  "
                              f"[dim]{_escape(_location(entry.node))}[/dim]")
        else:
            out.line(f"{indent}{entry.node.qualified_name}\t{_location(entry.node)}")


def _calls(args: argparse.Namespace, out: Output, inbound: bool) -> int:
    project = _open_project(args)
    qualified_name = _resolve(project, args.name, out)
    if qualified_name is None:
        if out.json:
            out.emit_json([])
        return EXIT_NOTHING
    method = project.callers if inbound else project.callees
    entries = method(qualified_name, depth=args.depth, limit=args.limit)
    if out.json:
        out.emit_json(entries)
    else:
        _fan_lines(entries, out)
    return EXIT_FOUND if len(entries) > 1 else EXIT_NOTHING


def _callers(args: argparse.Namespace, out: Output) -> int:
    return _calls(args, out, inbound=True)


def _callees(args: argparse.Namespace, out: Output) -> int:
    return _calls(args, out, inbound=False)


def _trace(args: argparse.Namespace, out: Output) -> int:
    project = _open_project(args)
    source = _resolve(project, args.source, out)
    target = _resolve(project, args.target, out) if source is not None else None
    entries = project.shortest_path(source, target, max_depth=args.max_depth) if source and target else []
    if out.json:
        out.emit_json(entries)
    elif entries:
        for entry in entries:
            if entry.edge is not None:
                arrow = f"  └─{entry.edge.edge_type}→"
                if out.terminal:
                    out.console.print(f"[dim]{arrow}[/dim]")
                else:
                    out.line(arrow)
            if out.terminal:
                out.console.print(f"[bold]{_escape(entry.node.qualified_name)}[/bold]  "
                                  f"[dim]{_escape(_location(entry.node))}[/dim]")
            else:
                out.line(f"{entry.node.qualified_name}\t{_location(entry.node)}")
    elif source and target:
        out.note(f"no path from {source} to {target}")
    return EXIT_FOUND if entries else EXIT_NOTHING


def _snippet(args: argparse.Namespace, out: Output) -> int:
    project = _open_project(args)
    qualified_name = _resolve(project, args.name, out)
    snippet = project.snippet(qualified_name, context=args.context) if qualified_name is not None else None
    if out.json:
        out.emit_json(snippet)
    elif snippet is not None:
        if out.terminal:
            from rich.syntax import Syntax

            out.console.print(f"[bold]{_escape(snippet.qualified_name)}[/bold]  "
                              f"[dim]{_escape(snippet.file_path)}:{snippet.line_start}-{snippet.line_end}[/dim]")
            lexer = {"py": "python", "js": "javascript", "mjs": "javascript", "cjs": "javascript",
                     "jsx": "jsx", "ts": "typescript", "tsx": "tsx"}.get(snippet.language, "text")
            out.console.print(Syntax(snippet.content, lexer, line_numbers=True, start_line=snippet.line_start,
                                     theme="ansi_dark", background_color="default", word_wrap=False))
        else:
            out.stdout.write(snippet.content + ("\n" if snippet.content else ""))
    return EXIT_FOUND if snippet is not None else EXIT_NOTHING


def _highlighter(pattern: str, ignore_case: bool, literal: bool) -> Optional["re.Pattern[str]"]:
    """The pattern in Python's dialect for highlighting, when it reads the same there."""
    try:
        return re.compile(re.escape(pattern) if literal else pattern, re.IGNORECASE if ignore_case else 0)
    except (re.error, RecursionError):
        return None


def _grep(args: argparse.Namespace, out: Output) -> int:
    project = _open_project(args)
    _require_indexed(project)
    matches: List[CodeMatch] = project.grep(args.pattern, limit=args.limit, ignore_case=args.ignore_case,
                                            literal=args.fixed_strings, globs=args.glob)
    if out.json:
        out.emit_json(matches)
    elif out.terminal:
        from rich.text import Text

        highlight = _highlighter(args.pattern, args.ignore_case, args.fixed_strings)
        for match in matches:
            line = Text()
            line.append(match.file_path, style="magenta")
            line.append(":")
            line.append(str(match.line), style="green")
            line.append(":")
            content = Text(match.content)
            if highlight is not None:
                for found in highlight.finditer(match.content):
                    if found.end() > found.start():
                        content.stylize("bold red", found.start(), found.end())
            line.append_text(content)
            if match.enclosing_function:
                line.append(f"  ({match.enclosing_function})", style="dim")
            out.console.print(line, overflow="ignore", crop=False)
    else:
        for match in matches:
            out.line(f"{match.file_path}:{match.line}:{match.content}")
    return EXIT_FOUND if matches else EXIT_NOTHING


def _arch(args: argparse.Namespace, out: Output) -> int:
    project = _open_project(args)
    _require_indexed(project)
    overview = project.architecture()
    if out.json:
        out.emit_json(overview)
        return EXIT_FOUND
    rows = [("project", [overview.project_name]), ("size", [overview.summary]), ("languages", overview.languages),
            ("packages", overview.packages), ("top files", overview.top_files),
            ("entry points", overview.entry_points)]
    for title, values in rows:
        text = ", ".join(values) if values else "-"
        if out.terminal:
            out.console.print(f"[bold]{title:<12}[/bold] {_escape(text)}")
        else:
            out.line(f"{title}: {text}")
    return EXIT_FOUND


def _changes(args: argparse.Namespace, out: Output) -> int:
    project = _open_project(args)
    _require_indexed(project)
    changes = project.changes()
    if out.json:
        out.emit_json(changes)
    else:
        marks = {"added": "A", "modified": "M", "deleted": "D"}
        styles = {"added": "green", "modified": "yellow", "deleted": "red"}
        for change in changes:
            mark = marks.get(change.change_type, "?")
            if out.terminal:
                style = styles.get(change.change_type, "")
                out.console.print(f"[{style}]{mark}[/{style}] {_escape(change.path)}")
            else:
                out.line(f"{mark} {change.path}")
    return EXIT_FOUND if changes else EXIT_NOTHING


def _delete(args: argparse.Namespace, out: Output) -> int:
    project = _open_project(args)
    deleted = project.delete()
    if out.json:
        out.emit_json(deleted)
    elif deleted:
        out.line(f"deleted {project.name} ({project.db_path})")
    else:
        out.note(f"project '{project.name}' is not indexed")
    return EXIT_FOUND if deleted else EXIT_NOTHING


def _mcp(args: argparse.Namespace, out: Output) -> int:
    try:
        from .mcp_server import run
    except ImportError as error:
        raise RuntimeError(f"veltra mcp needs the mcp extra (pip install 'veltra[mcp]'): {error}") from None
    return run(cache_dir=args.cache_dir or os.environ.get("VELTRA_CACHE_DIR") or None)


# ----- entry point


def _ambiguous(error: AmbiguousName, out: Output) -> int:
    out.error(f"'{error.name}' is ambiguous: {len(error.candidates)} candidates")
    if out.json:
        out.stdout.write(json.dumps({"error": "ambiguous name", "name": error.name,
                                     "candidates": _records.to_json(error.candidates)},
                                    ensure_ascii=False, separators=(",", ":")) + "\n")
    else:
        for node in error.candidates:
            out.stderr.write(f"  {node.qualified_name}\t{node.label}\t{_location(node)}\n")
    return EXIT_ERROR


def main(argv: Optional[Sequence[str]] = None, stdout: Optional[TextIO] = None,
         stderr: Optional[TextIO] = None) -> int:
    stdout = stdout or sys.stdout
    stderr = stderr or sys.stderr
    out = Output(False, stdout, stderr)
    parser = build_parser()
    try:
        args = parser.parse_args(argv)
    except UsageError as error:
        out.error(f"{error} (see: {PROGRAM} --help)")
        return EXIT_ERROR
    if getattr(args, "handler", None) is None:
        parser.print_help(stderr)
        return EXIT_ERROR
    out.json = args.json

    def show_warning(message: Any, category: Any, filename: str, lineno: int, file: Any = None,
                     line: Any = None) -> None:
        out.warn(str(message))

    previous_showwarning = warnings.showwarning
    warnings.showwarning = show_warning
    try:
        return args.handler(args, out)
    except KeyboardInterrupt:
        out.note("interrupted")
        return EXIT_INTERRUPTED
    except AmbiguousName as error:
        return _ambiguous(error, out)
    except BrokenPipeError:
        # The reader went away (`veltra grep x | head`): stop quietly, as other tools do.
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, stdout.fileno())
        except (OSError, ValueError):
            pass
        return EXIT_FOUND
    except UsageError as error:
        out.error(f"{error} (see: {PROGRAM} --help)")
        return EXIT_ERROR
    except (Exception) as error:
        out.error(str(error) or type(error).__name__)
        return EXIT_ERROR
    except BaseException as error:
        if isinstance(error, SystemExit):
            raise
        # An internal fault of the engine: report it like any error rather than with a traceback.
        out.error(f"internal fault: {error or type(error).__name__}")
        return EXIT_ERROR
    finally:
        warnings.showwarning = previous_showwarning


__all__ = ["main", "build_parser", "project_name_from_path"]
