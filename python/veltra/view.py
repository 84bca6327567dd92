"""`veltra view`: one self-contained HTML page that draws a project's graph.

The page embeds everything it needs (the drawing library, its licences, the page's own script and
style, and the project's data) and makes no network request: its content security policy allows
nothing to be fetched. It shows

- an architecture map: folders as nested boxes, files sized by their definitions, calls between files
  as edges weighted by their count, with toggles for test links, co-change and similarity edges;
  large projects are drawn at folder level first and folders open on click;
- a search box: a function's callers and callees two calls out, coloured by edge type;
- the routes table and a summary: languages, entry points and hot spots.

Once the first drawing is done the page sets ``window.veltraReady = {"files": F, "edges": E}``: the
File nodes drawn and the file-to-file call edges drawn. A function picked in the search box sets
``window.veltraFocus = {"name": qualified_name, "nodes": N, "edges": E}`` once it is drawn.
"""
from __future__ import annotations

import html
import json
import os
import re
from pathlib import Path
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

# The drawing library, in load order: (package, file).
VENDOR_SCRIPTS: Tuple[Tuple[str, str], ...] = (
    ("cytoscape", "cytoscape.min.js"),
    ("layout-base", "layout-base.js"),
    ("cose-base", "cose-base.js"),
    ("cytoscape-fcose", "cytoscape-fcose.js"),
)
# File-level edge types the map can show; calls are drawn first, the others on request.
MAP_EDGE_TYPES = ("CALLS", "TESTS_FILE", "CO_CHANGED", "SIMILAR_TO")
# Definition-level edge types of the search view.
FOCUS_EDGE_TYPES = ("CALLS", "HANDLES")
# At most this many similarity edges per file are kept (the strongest), so that the page stays small.
SIMILAR_PER_FILE = 3
STRUCTURAL_LABELS = frozenset({"Project", "Folder", "File"})
LANGUAGES = {"py": "Python", "pyi": "Python", "js": "JavaScript", "jsx": "JavaScript", "mjs": "JavaScript",
             "cjs": "JavaScript", "ts": "TypeScript", "tsx": "TypeScript", "mts": "TypeScript",
             "cts": "TypeScript"}
_TEST_PATH = re.compile(r"(^|/)(tests?|__tests__|spec)/|(^|/)test_[^/]*$|_test\.[^/]*$|\.(test|spec)\.[^/]*$")
_FILE_SUFFIX = "::__file__"

_PAGE_DIR = Path(__file__).resolve().parent / "view_page"
_VENDOR_DIR = Path(__file__).resolve().parent / "_vendor"


class ViewAssetsMissing(RuntimeError):
    """The drawing library is not installed beside the package (a source checkout without a build)."""


def _read(path: Path) -> str:
    try:
        return path.read_text(encoding="utf-8")
    except FileNotFoundError:
        raise ViewAssetsMissing(f"the graph view's file {path} is missing; build the package first") from None


def _licence_text(package: str) -> str:
    for name in ("LICENSE", "LICENSE.txt", "LICENSE.md", "LICENCE"):
        path = _VENDOR_DIR / package / name
        if path.is_file():
            return path.read_text(encoding="utf-8")
    raise ViewAssetsMissing(f"the licence of {package} is missing from {_VENDOR_DIR / package}")


def _vendor_version(package: str) -> str:
    try:
        return str(json.loads(_read(_VENDOR_DIR / package / "package.json")).get("version", ""))
    except ValueError:
        return ""


def _script_safe(code: str, where: str) -> str:
    # An inline script ends at the first "</script"; the HTML parser also treats "<!--" specially.
    lowered = code.lower()
    if "</script" in lowered or "<!--" in lowered:
        raise ValueError(f"{where} cannot be embedded in a page: it holds '</script' or '<!--'")
    return code


def _json_for_page(value: Any) -> str:
    # Inside a <script> element every "<" is written as an escape, so no text can end it early.
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).replace("<", "\\u003c")


# ----- the data of the page


def _relative_path(project: str, qualified_name: str, file_path: Optional[str]) -> str:
    prefix = project + "::"
    if qualified_name.startswith(prefix) and qualified_name.endswith(_FILE_SUFFIX):
        return qualified_name[len(prefix):-len(_FILE_SUFFIX)]
    return file_path or qualified_name


def _language(path: str) -> Optional[str]:
    name = path.rsplit("/", 1)[-1]
    if "." not in name:
        return None
    return LANGUAGES.get(name.rsplit(".", 1)[-1])


def page_data(project_name: str, files_export: Mapping[str, Any], definitions_export: Mapping[str, Any],
              lines: Mapping[int, int]) -> Dict[str, Any]:
    """The document the page draws from: the file-level export (every edge type), the definition-level
    export of calls and routes, and the first line of each definition by node id."""
    files: List[List[Any]] = []
    file_position: Dict[int, int] = {}
    position_by_path: Dict[str, int] = {}
    for node in files_export["nodes"]:
        path = _relative_path(project_name, node["qualified_name"], node["file_path"])
        file_position[node["id"]] = len(files)
        position_by_path[path] = len(files)
        files.append([path, node["definitions"], 0])

    file_edges: Dict[str, List[List[int]]] = {edge_type: [] for edge_type in MAP_EDGE_TYPES}
    similar: List[Tuple[int, int, int]] = []
    for edge in files_export["edges"]:
        source, target = file_position.get(edge["source"]), file_position.get(edge["target"])
        if source is None or target is None:
            continue
        if edge["type"] == "SIMILAR_TO":
            similar.append((source, target, edge["count"]))
        elif edge["type"] in file_edges:
            file_edges[edge["type"]].append([source, target, edge["count"]])
        if edge["type"] == "TESTS_FILE":
            files[source][2] = 1
    # The strongest few similarity links of each file, each pair once.
    kept = set()
    per_file: Dict[int, int] = {}
    for source, target, count in sorted(similar, key=lambda entry: (-entry[2], entry[0], entry[1])):
        if per_file.get(source, 0) >= SIMILAR_PER_FILE and per_file.get(target, 0) >= SIMILAR_PER_FILE:
            continue
        pair = (min(source, target), max(source, target))
        if pair in kept:
            continue
        kept.add(pair)
        per_file[source] = per_file.get(source, 0) + 1
        per_file[target] = per_file.get(target, 0) + 1
        file_edges["SIMILAR_TO"].append([source, target, count])
    file_edges["SIMILAR_TO"].sort()
    for entry in files:
        if _TEST_PATH.search(entry[0]):
            entry[2] = 1

    labels: List[str] = []
    label_code: Dict[str, int] = {}
    definitions = _Definitions()
    definition_position: Dict[int, int] = {}
    for node in definitions_export["nodes"]:
        label = node["label"]
        if label in STRUCTURAL_LABELS:
            continue
        if label not in label_code:
            label_code[label] = len(labels)
            labels.append(label)
        qualified_name = node["qualified_name"]
        file_index = -1
        local = qualified_name
        if node["file_path"] is not None:
            file_index = position_by_path.get(node["file_path"], -1)
            prefix = f"{project_name}::{node['file_path']}::"
            if qualified_name.startswith(prefix):
                local = qualified_name[len(prefix):]
        definition_position[node["id"]] = definitions.count
        definitions.add(local, node["name"], label_code[label], file_index, lines.get(node["id"], 0))

    definition_edges: Dict[str, List[int]] = {edge_type: [] for edge_type in FOCUS_EDGE_TYPES}
    for edge in definitions_export["edges"]:
        source, target = definition_position.get(edge["source"]), definition_position.get(edge["target"])
        if source is None or target is None or edge["type"] not in definition_edges:
            continue
        definition_edges[edge["type"]] += (source, target)

    listed = definitions.listed()
    return {
        "project": project_name,
        "files": files,
        "fileEdges": file_edges,
        "labels": labels,
        "defs": definitions.columns(),
        "defEdges": definition_edges,
        "summary": _summary(files, file_edges, labels, listed, definition_edges),
    }


class _Definitions:
    """The definitions of the page as columns. A definition nested in another of the same file (a method
    in its class) is written as its own name and the position of that other one, from which the page
    forms "Class.method" again; any other is written whole ("run", or "route:GET:/x")."""

    def __init__(self) -> None:
        self.count = 0
        self._text: List[str] = []
        self._parent: List[int] = []
        self._label: List[int] = []
        self._file: List[int] = []
        self._line: List[int] = []
        self._names: Dict[str, str] = {}
        self._by_local: Dict[Tuple[int, str], int] = {}
        self._rows: List[List[Any]] = []

    def add(self, local: str, name: str, label: int, file_index: int, line: int) -> None:
        parent = -1
        text = local
        head, dot, tail = local.rpartition(".")
        if dot and file_index >= 0:
            found = self._by_local.get((file_index, head))
            if found is not None:
                parent, text = found, tail
        if file_index >= 0:
            self._by_local.setdefault((file_index, local), self.count)
        if local.rpartition(".")[2] != name:
            self._names[str(self.count)] = name
        self._text.append(text)
        self._parent.append(parent)
        self._label.append(label)
        self._file.append(file_index)
        self._line.append(line)
        self._rows.append([local, name, label, file_index, line])
        self.count += 1

    def columns(self) -> Dict[str, Any]:
        return {"text": self._text, "parent": self._parent, "label": self._label, "file": self._file,
                "line": self._line, "names": self._names}

    def listed(self) -> List[List[Any]]:
        """One row per definition: local name, name, label code, file position, line."""
        return self._rows


def _summary(files: Sequence[Sequence[Any]], file_edges: Mapping[str, Sequence[Sequence[int]]],
             labels: Sequence[str], definitions: Sequence[Sequence[Any]],
             definition_edges: Mapping[str, Sequence[int]]) -> Dict[str, Any]:
    """Languages by file count; entry points (main functions, __main__ and server modules, route
    handlers), those outside test files first; hot spots outside test files: the most called
    definitions and the files with the most calls to and from other files."""
    languages: Dict[str, int] = {}
    for path, _, _ in files:
        language = _language(path) or "other"
        languages[language] = languages.get(language, 0) + 1

    def in_tests(definition: Sequence[Any]) -> bool:
        return definition[3] >= 0 and bool(files[definition[3]][2])

    function_labels = {code for code, label in enumerate(labels) if label in ("Function", "Method")}
    route_label = labels.index("Route") if "Route" in labels else -1
    entry_points: List[Tuple[int, List[Any]]] = []
    for position, (path, _, is_test) in enumerate(files):
        if path.rsplit("/", 1)[-1] in ("__main__.py", "manage.py", "wsgi.py", "asgi.py"):
            entry_points.append((is_test, ["file", position]))
    for position, definition in enumerate(definitions):
        if definition[2] in function_labels and definition[1] == "main":
            entry_points.append((int(in_tests(definition)), ["def", position]))
    handles = definition_edges.get("HANDLES", [])
    for handler in sorted({handles[index] for index in range(0, len(handles), 2)}):
        if definitions[handler][2] != route_label:
            entry_points.append((int(in_tests(definitions[handler])), ["def", handler]))
    entry_points.sort(key=lambda entry: entry[0])

    calls = definition_edges.get("CALLS", [])
    callers: Dict[int, int] = {}
    for index in range(1, len(calls), 2):
        if not in_tests(definitions[calls[index]]):
            callers[calls[index]] = callers.get(calls[index], 0) + 1
    hot_functions = sorted(callers.items(), key=lambda entry: (-entry[1], entry[0]))[:10]
    traffic: Dict[int, int] = {}
    for source, target, count in file_edges.get("CALLS", []):
        for end in (source, target):
            if not files[end][2]:
                traffic[end] = traffic.get(end, 0) + count
    hot_files = sorted(traffic.items(), key=lambda entry: (-entry[1], entry[0]))[:10]
    return {
        "languages": sorted(languages.items(), key=lambda entry: (-entry[1], entry[0])),
        "entryPoints": [entry for _, entry in entry_points[:15]],
        "entryPointCount": len(entry_points),
        "hotFunctions": [list(entry) for entry in hot_functions],
        "hotFiles": [list(entry) for entry in hot_files],
    }


# ----- the page


def render_page(data: Mapping[str, Any]) -> str:
    """The HTML text of the page for `data` (see page_data)."""
    template = _read(_PAGE_DIR / "page.html")
    style = _read(_PAGE_DIR / "page.css")
    script = _script_safe(_read(_PAGE_DIR / "page.js"), "page.js")
    libraries = []
    licences = []
    for package, file_name in VENDOR_SCRIPTS:
        code = _script_safe(_read(_VENDOR_DIR / package / file_name), f"{package}/{file_name}")
        version = _vendor_version(package)
        libraries.append(f"<script>/* {package} {version}: licence at the end of the page */\n{code}\n</script>")
        licences.append(f"<h3>{html.escape(package)} {html.escape(version)}</h3>\n"
                        f"<pre>{html.escape(_licence_text(package))}</pre>")
    project = str(data["project"])
    replacements = {
        "{{title}}": html.escape(f"{project} — code map"),
        "{{project}}": html.escape(project),
        "{{style}}": style,
        "{{libraries}}": "\n".join(libraries),
        "{{data}}": _json_for_page(data),
        "{{script}}": script,
        "{{licences}}": "\n".join(licences),
    }
    return re.sub(r"\{\{[a-z]+\}\}", lambda match: replacements[match.group(0)], template)


def build_page(project: Any) -> str:
    """The page of a `veltra.Project` (which must be indexed), built on the typed API."""
    files_export = project.export(level="file")
    definitions_export = project.export(level="definition", edge_types=list(FOCUS_EDGE_TYPES))
    lines = {node.id: node.line_start for node in project.search("", limit=2**32 - 1)
             if node.label not in STRUCTURAL_LABELS}
    return render_page(page_data(project.name, files_export, definitions_export, lines))


def write_page(text: str, output: str) -> None:
    """Writes the page whole or not at all: a temporary file beside `output`, then a rename."""
    directory = os.path.dirname(os.path.abspath(output))
    temporary = os.path.join(directory, f".{os.path.basename(output)}.{os.getpid()}.tmp")
    try:
        with open(temporary, "w", encoding="utf-8") as handle:
            handle.write(text)
        os.replace(temporary, output)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def default_output(project_name: str) -> str:
    """`<project>.html` in the current directory."""
    return os.path.join(os.getcwd(), f"{project_name}.html")


def open_in_browser(path: str) -> bool:
    import webbrowser

    return webbrowser.open(Path(os.path.abspath(path)).as_uri())

