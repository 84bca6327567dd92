"""The `export` and `view` commands of `veltra`: the graph written for other tools, and the HTML page."""
from __future__ import annotations

import argparse
import json
import os
from typing import Any, Callable

from . import export_formats, view
from ._export import EDGE_TYPES, LEVELS


def add_commands(command: Callable[..., argparse.ArgumentParser], non_negative: Callable[[str], int]) -> None:
    """Adds the two commands through the command line's `command(name, handler, help)`."""
    sub = command("export", _export, "write the graph as JSON, GraphML (Gephi, yEd, networkx) or DOT (Graphviz)")
    sub.add_argument("--format", choices=export_formats.FORMATS, default="json", help="default: json")
    sub.add_argument("--level", choices=LEVELS, default="file",
                     help="file: files and the edges between them, counted (default); definition: every node")
    sub.add_argument("--edge-type", action="append", default=[], metavar="TYPE",
                     help=f"only edges of this type ({', '.join(EDGE_TYPES[:3])}, ...); may be repeated")
    sub.add_argument("--around", metavar="NAME", help="only the nodes within --depth steps of NAME")
    sub.add_argument("--depth", type=non_negative, metavar="N", help="steps from --around (default 2)")
    sub.add_argument("-o", "--output", metavar="FILE", help="write to FILE instead of standard output")

    sub = command("view", _view, "write the project's code map: one HTML page that works offline")
    sub.add_argument("-o", "--output", metavar="FILE", help="the page's file (default: <project>.html here)")
    sub.add_argument("--open", action="store_true", help="open the page in the web browser")


def _cli() -> Any:
    from . import cli

    return cli


def _export(args: argparse.Namespace, out: Any) -> int:
    cli = _cli()
    if args.depth is not None and args.around is None:
        raise cli.UsageError("--depth needs --around")
    project = cli._open_project(args)
    cli._require_indexed(project)
    text = project.export_text(level=args.level, edge_types=args.edge_type or None, around=args.around,
                               depth=2 if args.depth is None else args.depth)
    document = json.loads(text)
    if args.around is not None and not document["nodes"]:
        out.note(f"no node matches '{args.around}'")
        return cli.EXIT_NOTHING
    content = text + "\n" if args.format == "json" else export_formats.render(document, args.format)
    if args.output and args.output != "-":
        view.write_page(content, args.output)
    else:
        out.stdout.write(content)
        out.stdout.flush()
    return cli.EXIT_FOUND if document["nodes"] else cli.EXIT_NOTHING


def _view(args: argparse.Namespace, out: Any) -> int:
    cli = _cli()
    project = cli._open_project(args)
    cli._require_indexed(project)
    output = args.output or view.default_output(project.name)
    page = view.build_page(project)
    view.write_page(page, output)
    if out.json:
        out.stdout.write(json.dumps({"path": os.path.abspath(output), "bytes": len(page.encode("utf-8"))}) + "\n")
    elif out.stderr.isatty():
        out.note(f"wrote {output}")
    if args.open:
        view.open_in_browser(output)
    return cli.EXIT_FOUND
