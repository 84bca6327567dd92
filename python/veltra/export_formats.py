"""Graph exports written for other tools: GraphML (Gephi, yEd, networkx) and DOT (Graphviz).

Both take the export document of `Project.export_json` / `Project.export`:
``{"nodes":[{"id","label","name","qualified_name","file_path","definitions"}],
"edges":[{"source","target","type","count"}]}``.

Texts keep every character they can: quotes, ``<``, ``&``, non-ASCII, tabs and line breaks survive
both formats. Characters that XML 1.0 forbids (the C0 controls other than tab, line feed and carriage
return, U+FFFE and U+FFFF, lone surrogates) cannot appear in GraphML at all, nor in the SVG that
Graphviz draws, so both writers replace them with U+FFFD.

GraphML: a directed graph; node ids "n{id}", edge ids "e{position}". Node data ``kind`` (the node's
label: File, Function, ...), ``label`` (its name, which graph tools show), ``name``,
``qualified_name``, ``file_path`` (left out when the node has none) and ``definitions``; edge data
``type`` (CALLS, ...) and ``count``.

DOT: ``digraph``; node ids "n{id}" with the same attributes (``label`` is the name, drawn by
Graphviz; ``kind`` the node's label); edges carry ``type``, ``count`` and a pen width that grows with
the count. Attribute values are written with backslash escapes (a backslash doubled, ``\\"``, ``\\n``,
``\\r``), which Graphviz undoes when it draws a label: a drawn name reads as it is, a carriage return
breaking the line as a line feed does.
"""
from __future__ import annotations

import math
import re
from typing import Any, Callable, Dict, Iterator, List, Mapping, Optional, Tuple

Document = Mapping[str, Any]

FORMATS = ("json", "graphml", "dot")

# What XML 1.0 allows: tab, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD, U+10000..U+10FFFF.
_NOT_XML = re.compile("[^\t\n\r\u0020-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]")


def xml_safe(text: str) -> str:
    """`text` with every character XML 1.0 forbids replaced by U+FFFD."""
    return _NOT_XML.sub("\ufffd", text)


def _xml_text(text: str) -> str:
    # A carriage return is written as a reference: the parser would turn a raw one into a line feed.
    return (xml_safe(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("\r", "&#13;"))


_NODE_KEYS: Tuple[Tuple[str, str, Callable[[Mapping[str, Any]], Any]], ...] = (
    ("kind", "string", lambda node: node["label"]),
    ("label", "string", lambda node: node["name"]),
    ("name", "string", lambda node: node["name"]),
    ("qualified_name", "string", lambda node: node["qualified_name"]),
    ("file_path", "string", lambda node: node["file_path"]),
    ("definitions", "long", lambda node: node["definitions"]),
)
_EDGE_KEYS: Tuple[Tuple[str, str, Callable[[Mapping[str, Any]], Any]], ...] = (
    ("type", "string", lambda edge: edge["type"]),
    ("count", "long", lambda edge: edge["count"]),
)


def graphml_lines(document: Document) -> Iterator[str]:
    """The GraphML text of an export, line by line."""
    yield '<?xml version="1.0" encoding="UTF-8"?>\n'
    yield ('<graphml xmlns="http://graphml.graphdrawing.org/xmlns" '
           'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
           'xsi:schemaLocation="http://graphml.graphdrawing.org/xmlns '
           'http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd">\n')
    for prefix, scope, keys in (("d", "node", _NODE_KEYS), ("e", "edge", _EDGE_KEYS)):
        for position, (name, kind, _) in enumerate(keys):
            yield f'  <key id="{prefix}{position}" for="{scope}" attr.name="{name}" attr.type="{kind}"/>\n'
    yield '  <graph id="G" edgedefault="directed">\n'
    for node in document["nodes"]:
        yield f'    <node id="n{int(node["id"])}">\n'
        yield from _graphml_data("d", _NODE_KEYS, node)
        yield "    </node>\n"
    for position, edge in enumerate(document["edges"]):
        yield f'    <edge id="e{position}" source="n{int(edge["source"])}" target="n{int(edge["target"])}">\n'
        yield from _graphml_data("e", _EDGE_KEYS, edge)
        yield "    </edge>\n"
    yield "  </graph>\n"
    yield "</graphml>\n"


def _graphml_data(prefix: str, keys: Tuple[Tuple[str, str, Callable[[Mapping[str, Any]], Any]], ...],
                  record: Mapping[str, Any]) -> Iterator[str]:
    for position, (_, kind, value_of) in enumerate(keys):
        value = value_of(record)
        if value is None:
            continue
        text = str(int(value)) if kind == "long" else _xml_text(str(value))
        yield f'      <data key="{prefix}{position}">{text}</data>\n'


def _dot_text(text: str) -> str:
    escaped = (xml_safe(text).replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
               .replace("\r", "\\r"))
    return f'"{escaped}"'


def _dot_attributes(pairs: List[Tuple[str, Any]]) -> str:
    shown = []
    for name, value in pairs:
        if value is None:
            continue
        shown.append(f"{name}={value}" if isinstance(value, (int, float)) else f"{name}={_dot_text(str(value))}")
    return ", ".join(shown)


def dot_lines(document: Document) -> Iterator[str]:
    """The DOT text of an export, line by line."""
    yield "digraph veltra {\n"
    yield '  graph [rankdir=LR, fontname="Helvetica"];\n'
    yield '  node [shape=box, style="rounded,filled", fillcolor="#eef3fb", fontname="Helvetica", fontsize=10];\n'
    yield '  edge [color="#5b6b82", arrowsize=0.6];\n'
    for node in document["nodes"]:
        attributes = _dot_attributes([
            ("label", node["name"]), ("kind", node["label"]), ("name", node["name"]),
            ("qualified_name", node["qualified_name"]), ("file_path", node["file_path"]),
            ("definitions", int(node["definitions"])),
        ])
        yield f"  n{int(node['id'])} [{attributes}];\n"
    for edge in document["edges"]:
        count = int(edge["count"])
        attributes = _dot_attributes([
            ("type", edge["type"]), ("count", count),
            ("penwidth", round(1 + math.log2(count), 2) if count > 0 else 1),
        ])
        yield f"  n{int(edge['source'])} -> n{int(edge['target'])} [{attributes}];\n"
    yield "}\n"


WRITERS: Dict[str, Callable[[Document], Iterator[str]]] = {"graphml": graphml_lines, "dot": dot_lines}


def render(document: Document, format: str) -> str:
    """The whole text of an export in "graphml" or "dot"."""
    writer: Optional[Callable[[Document], Iterator[str]]] = WRITERS.get(format)
    if writer is None:
        raise ValueError(f"unknown export format {format!r}; expected one of: {', '.join(WRITERS)}")
    return "".join(writer(document))
