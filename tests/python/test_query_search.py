"""search_nodes through the module, checked against an oracle that filters every stored node in
Python, with the degree and relationship filters read from the stored edge lists by sqlite3."""

import json
import re

import pytest
import veltra_py

from support import ALL, LABELS, SHOP, all_nodes, stored_adjacency

@pytest.fixture(scope="module")
def shop(module_indexer):
    repo, db = module_indexer(SHOP)
    outgoing, incoming = stored_adjacency(db)
    return db, all_nodes(db), outgoing, incoming


def is_entry_point(node):
    name = node["name"]
    return (name in ("main", "__main__", "__init__") or name.startswith("test_") or name.startswith("Test")
            or node["label"] == "Route")


def expected_search(shop, query="", label=None, limit=None, name_pattern=None, max_degree=None,
                    exclude_entry_points=None, relationship=None, oracle_pattern=None):
    """The filters in their order over every node. `oracle_pattern` is the Python spelling of
    `name_pattern`, or "" when the engine must reject the pattern."""
    _, nodes, outgoing, incoming = shop
    pattern = name_pattern if oracle_pattern is None else oracle_pattern
    compiled = re.compile(pattern) if pattern else None
    kept = []
    for node in nodes:
        if query.lower() not in node["name"].lower() and query.lower() not in node["qualified_name"].lower():
            continue
        if label in LABELS and node["label"] != label:
            continue
        if compiled and not compiled.search(node["name"]):
            continue
        if exclude_entry_points and is_entry_point(node):
            continue
        edges = outgoing.get(node["id"], []) + incoming.get(node["id"], [])
        if max_degree is not None and len(edges) > max_degree:
            continue
        if relationship is not None and all(store_name != relationship for _, _, store_name in edges):
            continue
        kept.append(node["qualified_name"])
    return kept[: 50 if limit is None else limit]


CASES = [
    {},
    {"query": "USER"},
    {"query": "get user"},
    {"query": "GET_USER"},
    {"query": "GR\u00d6"},
    {"query": "gr\u00f6sse"},  # lower-casing, not case folding: no match for größe
    {"query": "users.py::"},
    {"label": "Function"},
    {"label": "Function", "limit": ALL},
    {"label": "function"},
    {"label": "FUNCTION"},
    {"label": ""},
    {"label": "Class", "query": "user"},
    {"label": "Route"},
    {"name_pattern": "^test"},
    {"name_pattern": "app"},
    {"name_pattern": "(", "oracle_pattern": ""},
    {"name_pattern": "(?<=a)b", "oracle_pattern": ""},
    {"name_pattern": "(\\w)\\1", "oracle_pattern": ""},
    {"name_pattern": "(?<first>user)", "oracle_pattern": "(?P<first>user)"},
    {"name_pattern": "^v\\d$"},
    {"name_pattern": "^\\w+e$"},
    {"name_pattern": "^[A-Z]"},
    {"exclude_entry_points": True},
    {"exclude_entry_points": True, "limit": ALL},
    {"exclude_entry_points": False},
    {"exclude_entry_points": True, "label": "Function"},
    {"max_degree": 0},
    {"max_degree": 1},
    {"max_degree": 2, "label": "Function"},
    {"max_degree": 3, "limit": ALL},
    {"relationship": "CALLS"},
    {"relationship": "CALLS", "limit": ALL},
    {"relationship": "TESTS_FILE", "limit": ALL},
    {"relationship": "CONTAINS_FILE"},
    {"relationship": "calls"},
    {"relationship": "Calls"},
    {"relationship": "CALL"},
    {"limit": 0},
    {"limit": 1},
    {"limit": 3, "relationship": "CALLS"},
    {"limit": 2, "max_degree": 1, "query": "p"},
    {"limit": ALL},
    {"limit": None},
]


@pytest.mark.parametrize("case", CASES, ids=lambda case: json.dumps(case, ensure_ascii=False))
def test_filters_match_the_oracle(shop, case):
    db = shop[0]
    arguments = {key: value for key, value in case.items() if key != "oracle_pattern"}
    arguments.setdefault("query", "")
    found = [node["qualified_name"] for node in json.loads(veltra_py.search_nodes(db, **arguments))]
    assert found == expected_search(shop, **case)


def test_the_anchors_that_the_oracle_rests_on(shop):
    db, nodes, _, _ = shop
    assert len(nodes) > 50, "the fixture must be larger than the default limit"
    names = [node["qualified_name"] for node in nodes]
    assert names == sorted(names, key=lambda text: text.encode())
    user = {node["name"] for node in json.loads(veltra_py.search_nodes(db, "USER", limit=ALL))}
    assert {"get_user", "UserModel", "users.py"} <= user
    assert json.loads(veltra_py.search_nodes(db, "get user")) == []
    assert veltra_py.search_nodes(db, "", label="function") == veltra_py.search_nodes(db, "")
    kept = {node["name"] for node in json.loads(veltra_py.search_nodes(db, "", exclude_entry_points=True, limit=ALL))}
    assert {"maintain", "Main", "get_user"} <= kept
    assert not kept & {"main", "__init__", "test_login", "TestLogin", "test_it"}
    assert json.loads(veltra_py.search_nodes(db, "", relationship="CALLS", name_pattern="^loop$")) != []


def test_a_database_that_does_not_exist_answers_empty_and_is_created(tmp_path):
    db = tmp_path / "new.db"
    assert veltra_py.search_nodes(str(db), "x") == "[]"
    assert db.exists()
