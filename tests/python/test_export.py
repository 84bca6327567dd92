"""Graph exports: the engine's JSON against the database, and the GraphML and DOT writers against
networkx and Graphviz."""
import io
import json
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

import networkx
import pytest

import veltra
from veltra import export_formats
from graph_oracle import ODD_FILE_NAMES, REPO_FILES, StoredGraph
from support import write_tree

NODE_KEYS = ["id", "label", "name", "qualified_name", "file_path", "definitions"]
EDGE_KEYS = ["source", "target", "type", "count"]


@pytest.fixture(scope="module")
def indexed(tmp_path_factory):
    root = write_tree(tmp_path_factory.mktemp("repos") / "exportrepo", REPO_FILES)
    project = veltra.Project(root, cache_dir=tmp_path_factory.mktemp("cache"))
    project.index()
    return project, StoredGraph(project.db_path)


def ordered(text):
    """The document with every object as a list of (key, value) pairs, to check key order."""
    return json.loads(text, object_pairs_hook=list)


def test_file_level_counts_the_edges_between_files(indexed):
    project, graph = indexed
    text = project.export_text()
    for node in ordered(text)[0][1]:
        assert [key for key, _ in node] == NODE_KEYS
    document = json.loads(text)
    assert [key for key in document] == ["nodes", "edges"]
    for edge in ordered(text)[1][1]:
        assert [key for key, _ in edge] == EDGE_KEYS

    files = graph.ids("File")
    definitions = graph.definitions()
    assert {node["id"]: (node["label"], node["qualified_name"], node["definitions"]) for node in document["nodes"]} == {
        file_id: ("File", graph.nodes[file_id][1], definitions[file_id]) for file_id in files}
    assert [node["qualified_name"] for node in document["nodes"]] == sorted(
        (graph.nodes[file_id][1] for file_id in files), key=lambda name: name.encode())
    assert all(node["file_path"] is not None for node in document["nodes"])
    exported = {(edge["source"], edge["target"], edge["type"]): edge["count"] for edge in document["edges"]}
    assert exported == dict(graph.file_edges())
    assert sum(1 for key in exported if key[2] == "CALLS") >= 6  # the fixture calls across files
    keys = [f"{edge['source']}:{edge['target']}:{edge['type']}".encode() for edge in document["edges"]]
    assert keys == sorted(keys)
    # Names that need escaping arrive as they are.
    names = {node["name"] for node in document["nodes"]}
    assert set(ODD_FILE_NAMES) <= names

    calls_only = project.export(edge_types=["calls"])
    assert {edge["type"] for edge in calls_only["edges"]} == {"CALLS"}
    assert len(calls_only["edges"]) == sum(1 for key in exported if key[2] == "CALLS")


def test_definition_level_holds_every_node_and_edge(indexed):
    project, graph = indexed
    document = project.export(level="definition")
    assert {node["id"]: node["qualified_name"] for node in document["nodes"]} == {
        node_id: name for node_id, (_, name) in graph.nodes.items()}
    project_node = next(node for node in document["nodes"] if node["label"] == "Project")
    assert project_node["file_path"] is None and project_node["definitions"] == 0
    assert sorted((edge["source"], edge["target"], edge["type"]) for edge in document["edges"]) == sorted(
        edge for edge in graph.edges if edge[0] in graph.nodes and edge[1] in graph.nodes)
    assert {edge["count"] for edge in document["edges"]} == {1}


@pytest.mark.parametrize("level, name, depth, types", [
    ("definition", "load_order", 1, ["CALLS"]),
    ("definition", "load_order", 2, ["CALLS", "HANDLES"]),
    ("definition", "Order.total", 1, ["CALLS"]),
    ("definition", "exportrepo::lib/db.py::_connect", 3, None),
    ("file", "fetch", 1, ["CALLS"]),
    ("file", "fetch", 2, ["CALLS", "TESTS_FILE"]),
])
def test_around_keeps_the_neighbourhood(indexed, level, name, depth, types):
    project, graph = indexed
    document = project.export(level=level, edge_types=types, around=name, depth=depth)
    start = graph.id_of(project.resolve(name))
    if level == "definition":
        members = graph.reach(start, depth, types)
        expected_edges = {edge: 1 for edge in graph.edges_among(members, types)}
    else:
        owner = graph.file_of()
        file_graph = graph.file_edges(types)
        neighbours = {}
        for source, target, _ in file_graph:
            neighbours.setdefault(source, set()).add(target)
            neighbours.setdefault(target, set()).add(source)
        members, frontier = {owner[start]}, {owner[start]}
        for _ in range(depth):
            frontier = {n for at in frontier for n in neighbours.get(at, ())} - members
            members |= frontier
        expected_edges = {key: count for key, count in file_graph.items() if key[0] in members and key[1] in members}
    assert {node["id"] for node in document["nodes"]} == members
    assert {(edge["source"], edge["target"], edge["type"]): edge["count"] for edge in document["edges"]} == expected_edges


@pytest.mark.parametrize("name", ["fetch", "FETC", "Order.total", "exportrepo::lib/db.py::_connect", "nothing_here"])
def test_engine_resolves_names_as_the_typed_api(indexed, name):
    from veltra import _engine

    project, _ = indexed
    assert _engine.export(project.db_path, "definition", None, name, 1) == project.export_text(
        level="definition", around=name, depth=1)


def test_around_errors_and_absence(indexed):
    project, _ = indexed
    assert project.export(around="no_such_function_anywhere") == {"nodes": [], "edges": []}
    with pytest.raises(veltra.AmbiguousName):
        project.export(around="odd_")  # odd_0 .. odd_3 contain it equally well
    with pytest.raises(ValueError, match="unknown edge type"):
        project.export(edge_types=["CALLZ"])
    with pytest.raises(ValueError, match="unknown level"):
        project.export(level="folder")
    # The engine checks its arguments too.
    from veltra import _engine
    with pytest.raises(ValueError, match='unknown edge type "Calls"'):
        _engine.export(project.db_path, "file", ["Calls"])
    with pytest.raises(ValueError, match="level must be"):
        _engine.export(project.db_path, "folder")
    with pytest.raises(TypeError):
        _engine.export(project.db_path, "file", "CALLS")
    with pytest.raises(OverflowError):
        _engine.export(project.db_path, "file", None, "fetch", -1)
    with pytest.raises(RuntimeError, match="ambiguous name 'odd_'"):
        _engine.export(project.db_path, "definition", None, "odd_")


def test_graphml_reads_back_in_networkx(indexed):
    project, _ = indexed
    for level in ("file", "definition"):
        document = project.export(level=level)
        text = export_formats.render(document, "graphml")
        read = networkx.read_graphml(io.BytesIO(text.encode("utf-8")))
        assert read.is_directed()
        assert read.number_of_nodes() == len(document["nodes"])
        assert read.number_of_edges() == len(document["edges"])
        for node in document["nodes"]:
            attributes = read.nodes[f"n{node['id']}"]
            assert attributes["name"] == export_formats.xml_safe(node["name"])
            assert attributes["qualified_name"] == export_formats.xml_safe(node["qualified_name"])
            assert attributes["kind"] == node["label"]
            assert attributes.get("file_path") == (None if node["file_path"] is None
                                                   else export_formats.xml_safe(node["file_path"]))
            assert attributes["definitions"] == node["definitions"]
    counts = sorted(data["count"] for _, _, data in read.edges(data=True))
    assert counts == sorted(edge["count"] for edge in document["edges"])


ESCAPING_CASES = ['a"b', "<T&U>", "naïve_日本", "tab\there", "line\nbreak", "cr\rhere", "back\\slash\\",
                  'end"', 'q\\"q', "ctl\x01\x1f\x7fx", "\ufffe\uffff", "\U0001f600 emoji", "\\N \\G \\l \\n"]


def escaping_document():
    nodes = [{"id": position + 1, "label": "Function", "name": name, "qualified_name": f"p::x.py::{name}",
              "file_path": None if position % 2 else "x.py", "definitions": position} for position, name in
             enumerate(ESCAPING_CASES)]
    edges = [{"source": 1, "target": position + 1, "type": "CALLS", "count": position + 1}
             for position in range(1, len(ESCAPING_CASES))]
    return {"nodes": nodes, "edges": edges}


def test_escaping_round_trips_through_graphml():
    document = escaping_document()
    read = networkx.read_graphml(io.BytesIO(export_formats.render(document, "graphml").encode("utf-8")))
    for node in document["nodes"]:
        got = read.nodes[f"n{node['id']}"]["name"]
        assert got == export_formats.xml_safe(node["name"])
    # Only what XML cannot carry is replaced.
    assert export_formats.xml_safe("ctl\x01\x1f\x7fx") == "ctl\ufffd\ufffd\x7fx"
    assert export_formats.xml_safe("\ufffe\uffff\t\n\r") == "\ufffd\ufffd\t\n\r"


def rendered_svg(dot_text):
    done = subprocess.run(["dot", "-Tsvg"], input=dot_text.encode("utf-8"), capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return ElementTree.fromstring(done.stdout)


def svg_labels(svg):
    """Node id -> the label Graphviz drew for it, its lines joined by line feeds."""
    svg_name = "{http://www.w3.org/2000/svg}"
    found = {}
    for group in svg.iter(f"{svg_name}g"):
        if group.get("class") == "node":
            lines = [text.text or "" for text in group.iter(f"{svg_name}text")]
            found[group.find(f"{svg_name}title").text] = "\n".join(lines)
    return found


def drawn(name):
    # What a label looks like once drawn: characters XML forbids replaced, a carriage return a line break.
    return export_formats.xml_safe(name).replace("\r", "\n")


@pytest.mark.skipif(shutil.which("dot") is None, reason="Graphviz is installed by scripts/setup.sh")
def test_dot_renders_and_keeps_names():
    document = escaping_document()
    labels = svg_labels(rendered_svg(export_formats.render(document, "dot")))
    for node in document["nodes"]:
        assert labels[f"n{node['id']}"] == drawn(node["name"])


@pytest.mark.skipif(shutil.which("dot") is None, reason="Graphviz is installed by scripts/setup.sh")
def test_dot_export_of_a_project_renders(indexed):
    project, _ = indexed
    document = project.export(level="file")
    svg = rendered_svg(export_formats.render(document, "dot"))
    labels = svg_labels(svg)
    assert labels == {f"n{node['id']}": drawn(node["name"]) for node in document["nodes"]}
    assert sum(1 for group in svg.iter("{http://www.w3.org/2000/svg}g") if group.get("class") == "edge") == len(
        document["edges"])
