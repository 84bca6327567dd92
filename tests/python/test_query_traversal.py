"""trace_path, trace_fan and trace_fan_with_body through the module, checked against breadth-first
searches written in Python over the edge lists that sqlite3 reads from the database."""

import json
from collections import deque

import pytest
import veltra_py

from support import DISPLAY_OF_STORE_NAME, SHOP, all_nodes, fan_summary, stored_adjacency


@pytest.fixture(scope="module")
def shop(module_indexer):
    repo, db = module_indexer(SHOP)
    outgoing, incoming = stored_adjacency(db)
    nodes = {node["id"]: node for node in all_nodes(db)}
    return repo, db, nodes, outgoing, incoming


def entry(node, edge, depth):
    summary = None if edge is None else (edge[0], edge[1], DISPLAY_OF_STORE_NAME[edge[2]])
    return (node["qualified_name"], depth, summary)


def expected_fan(shop, qualified_name, direction, depth):
    _, _, nodes, outgoing, incoming = shop
    by_name = {node["qualified_name"]: node for node in nodes.values()}
    if qualified_name not in by_name:
        return []
    root = by_name[qualified_name]
    result, visited, queue = [entry(root, None, 0)], {root["id"]}, deque([(root["id"], 0)])
    while queue:
        current, distance = queue.popleft()
        if distance >= depth:
            continue
        edges = []
        if direction in ("outbound", "both"):
            edges += outgoing.get(current, [])
        if direction in ("inbound", "both"):
            edges += incoming.get(current, [])
        for edge in edges:
            neighbour = edge[0] if edge[0] != current else edge[1]
            if neighbour in visited:
                continue
            visited.add(neighbour)
            if neighbour not in nodes:
                continue
            result.append(entry(nodes[neighbour], edge, distance + 1))
            queue.append((neighbour, distance + 1))
    return result


def expected_path(shop, from_qn, to_qn, max_depth):
    """The search with a copy of the whole path in every queue item."""
    _, _, nodes, outgoing, _ = shop
    by_name = {node["qualified_name"]: node for node in nodes.values()}
    if from_qn not in by_name or to_qn not in by_name:
        return []
    start, target = by_name[from_qn], by_name[to_qn]
    queue, visited = deque([(start["id"], [entry(start, None, 0)])]), {start["id"]}
    while queue:
        current, path = queue.popleft()
        n = len(path)
        if n > max_depth:
            continue
        for edge in outgoing.get(current, []):
            t = edge[1]
            if t == target["id"]:
                return path + [entry(nodes[t], edge, n)]
            if t in visited or n >= max_depth:
                continue
            visited.add(t)
            if t in nodes:
                queue.append((t, path + [entry(nodes[t], edge, n)]))
    return []


def qualified(shop, name):
    return next(n["qualified_name"] for n in shop[2].values() if n["name"] == name and n["label"] != "File")


def test_fan_matches_breadth_first_order_and_first_reaching_edges(shop):
    db = shop[1]
    starts = [n["qualified_name"] for n in shop[2].values() if n["label"] not in ("Function",)]
    starts += [qualified(shop, name) for name in ("get_user", "maintain", "loop", "f05", "list_users")]
    for start in starts:
        for direction in ("outbound", "inbound", "both", "in", "BOTH"):
            for depth in (0, 1, 3):
                found = fan_summary(json.loads(veltra_py.trace_fan(db, start, direction, depth)))
                assert found == expected_fan(shop, start, direction, depth), (start, direction, depth)
    # Defaults: both directions, depth 3.
    start = qualified(shop, "get_user")
    assert fan_summary(json.loads(veltra_py.trace_fan(db, start))) == expected_fan(shop, start, "both", 3)


def test_paths_match_the_copied_path_search(shop):
    db = shop[1]
    names = ["main", "get_user", "UserModel", "save", "persist", "maintain", "Main", "loop", "f00", "f03", "list_users"]
    qualified_names = [qualified(shop, name) for name in names] + [next(iter(shop[2].values()))["qualified_name"]]
    found_some = False
    for from_qn in qualified_names:
        for to_qn in qualified_names:
            for max_depth in (0, 1, 2, 3):
                found = fan_summary(json.loads(veltra_py.trace_path(db, from_qn, to_qn, max_depth)))
                assert found == expected_path(shop, from_qn, to_qn, max_depth), (from_qn, to_qn, max_depth)
                found_some = found_some or bool(found)
    assert found_some
    # max_depth None and absent both mean 5: f00 reaches f05 in five calls, f06 only in six.
    f00, f05, f06 = (qualified(shop, name) for name in ("f00", "f05", "f06"))
    assert len(json.loads(veltra_py.trace_path(db, f00, f05))) == 6
    assert veltra_py.trace_path(db, f00, f05, None) == veltra_py.trace_path(db, f00, f05)
    assert json.loads(veltra_py.trace_path(db, f00, f06)) == []
    assert len(json.loads(veltra_py.trace_path(db, f00, f06, 6))) == 7
    # A recursive function lies on a cycle of one edge.
    loop = qualified(shop, "loop")
    assert [e["depth"] for e in json.loads(veltra_py.trace_path(db, loop, loop, 1))] == [0, 1]


def test_plain_names_only_in_trace_fan_with_body(shop):
    repo, db = shop[0], shop[1]
    assert veltra_py.trace_fan(db, "get_user") == "[]"
    found = json.loads(veltra_py.trace_fan_with_body(db, "get_user", str(repo)))
    assert found[0]["node"]["qualified_name"] == qualified(shop, "get_user")
    assert fan_summary(found) == expected_fan(shop, qualified(shop, "get_user"), "both", 3)
    assert all("body" not in e for e in found)
    # "user" is only part of longer names: Functions first, then the qualified-name order.
    functions = sorted((n["qualified_name"] for n in shop[2].values()
                        if n["label"] == "Function" and "user" in n["name"].lower()), key=str.encode)
    assert json.loads(veltra_py.trace_fan_with_body(db, "USER", str(repo), "both", 0))[0]["node"]["qualified_name"] \
        == functions[0]
    assert veltra_py.trace_fan_with_body(db, "no_such_name", str(repo)) == "[]"


def body_oracle(repo, node):
    path = node["file_path"] if node["file_path"].startswith("/") else f"{repo}/{node['file_path']}"
    try:
        with open(path, "rb") as handle:
            text = handle.read().decode()
    except (OSError, UnicodeDecodeError):
        return None
    lines = text.split("\n")
    if text.endswith("\n"):
        lines.pop()
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    start = max(node["line_start"] - 1, 0)
    end = min(node["line_end"], len(lines))
    return "\n".join(lines[start:end]) if start < end else None


def test_bodies_from_relative_and_absolute_paths_and_missing_files(shop, tmp_path):
    repo, db = shop[0], shop[1]
    found = json.loads(veltra_py.trace_fan_with_body(db, "get_user", str(repo), "both", 2, True))
    kinds = set()
    for item in found:
        node = item["node"]
        expected = body_oracle(repo, node) if node["file_path"] is not None else None
        assert item.get("body") == expected, node["qualified_name"]
        if expected is not None:
            kinds.add(node["file_path"].startswith("/"))
    # File nodes carry the absolute path but lines 0, so only definitions (relative paths) give bodies.
    assert kinds == {False}, "relative (definition) paths give bodies"
    # A wrong repository path loses the bodies of relative paths only, without an error.
    elsewhere = json.loads(veltra_py.trace_fan_with_body(db, "get_user", str(tmp_path / "nowhere"), "both", 2, True))
    for item in elsewhere:
        path = item["node"]["file_path"]
        relative = path is not None and not path.startswith("/")
        assert ("body" in item) == (path is not None and not relative and body_oracle(repo, item["node"]) is not None)


def test_fan_of_a_missing_qualified_name_and_an_empty_database(tmp_path):
    db = str(tmp_path / "empty.db")
    assert veltra_py.trace_fan(db, "p::x") == "[]"
    assert veltra_py.trace_path(db, "a", "b") == "[]"
    assert veltra_py.trace_fan_with_body(db, "", str(tmp_path)) == "[]"
