"""`veltra mcp` as an agent meets it: a subprocess spoken to with the MCP SDK's stdio client. Answers are
checked against `veltra_py` where it has a counterpart, and the call walks against a plain breadth-first
search over the database's CALLS rows."""
import json
import os
import uuid
from pathlib import Path

import anyio
import jsonschema
import pytest
import veltra_py

from support import ALL, write_tree

pytest.importorskip("mcp")

from mcp_support import CallGraph, call, call_error, connect  # noqa: E402

SOURCES = {
    "app/__init__.py": "",
    "app/cart.py": (
        "from app.util import fmt\n"
        "\n"
        "\n"
        "def helper(x):\n"
        "    return x + 1\n"
        "\n"
        "\n"
        "def total(items):\n"
        "    return sum(helper(i) for i in items)\n"
        "\n"
        "\n"
        "def checkout(items):\n"
        "    return fmt(total(items))\n"
        "\n"
        "\n"
        "class Cart:\n"
        "    def add(self, item):\n"
        "        return helper(item)\n"
        "\n"
        "    def pay(self):\n"
        "        return checkout([1])\n"),
    "app/util.py": (
        "def helper(y):\n"
        "    return y * 2\n"
        "\n"
        "\n"
        "def fmt(value):\n"
        "    return str(helper(value))\n"),
    "app/api.py": (
        "from app.cart import Cart, checkout\n"
        "\n"
        "\n"
        "def handle():\n"
        "    cart = Cart()\n"
        "    cart.add(1)\n"
        "    return cart.pay()\n"
        "\n"
        "\n"
        "def main():\n"
        "    return handle()\n"
        "\n"
        "\n"
        "def loop(n):\n"
        "    return loop(n - 1) if n else checkout([])\n"),
    "web/routes.ts": (
        "export function listUsers(req: any) {\n"
        "  return formatUsers([]);\n"
        "}\n"
        "\n"
        "function formatUsers(users: string[]): string {\n"
        "  return users.join(',');\n"
        "}\n"),
}

TOOL_PARAMETERS = {
    "index_repository": ({"path", "mode"}, {"path"}),
    "search_nodes": ({"repo", "query", "label", "name_pattern", "relationship", "limit"}, {"query"}),
    "find_callers": ({"repo", "name", "depth", "limit"}, {"name"}),
    "find_callees": ({"repo", "name", "depth", "limit"}, {"name"}),
    "trace_path": ({"repo", "from_name", "to_name", "max_depth"}, {"from_name", "to_name"}),
    "get_snippet": ({"repo", "qualified_name", "context_lines"}, {"qualified_name"}),
    "search_code": ({"repo", "pattern", "literal", "ignore_case", "glob", "limit"}, {"pattern"}),
    "get_architecture": ({"repo"}, set()),
    "detect_changes": ({"repo"}, set()),
    "refresh": ({"repo"}, set()),
    "list_projects": (set(), set()),
}
WRITING_TOOLS = {"index_repository", "refresh"}


class Indexed:
    def __init__(self, repo: Path, cache_dir: Path, answer: dict):
        self.repo = repo
        self.cache_dir = cache_dir
        self.answer = answer
        self.name = repo.name
        self.db_path = str(cache_dir / f"{repo.name}.db")

    def nodes(self):
        return json.loads(veltra_py.search_nodes(self.db_path, "", limit=ALL))

    def functions(self):
        return [node for node in self.nodes() if node["label"] in ("Function", "Method")]


@pytest.fixture(scope="module")
def indexed(tmp_path_factory):
    base = tmp_path_factory.mktemp("mcp")
    repo = write_tree(base / f"vmcp_{uuid.uuid4().hex[:10]}", SOURCES)
    cache_dir = base / "cache"

    async def index():
        async with connect(cache_dir) as client:
            return await call(client, "index_repository", {"path": str(repo)})

    return Indexed(repo, cache_dir, anyio.run(index))


def run(work):
    return anyio.run(work)


def test_tools_are_listed_with_schemas_and_annotations(indexed):
    async def session():
        async with connect(indexed.cache_dir) as client:
            assert client.server_info.name == "veltra"
            assert "index_repository" in (client.instructions or "")
            return (await client.list_tools()).tools

    tools = {tool.name: tool for tool in run(session)}
    assert set(tools) == set(TOOL_PARAMETERS)
    for name, tool in tools.items():
        parameters, required = TOOL_PARAMETERS[name]
        assert set(tool.input_schema["properties"]) == parameters, name
        assert set(tool.input_schema.get("required", [])) == required, name
        assert tool.input_schema["type"] == "object" and tool.output_schema["type"] == "object"
        jsonschema.Draft202012Validator.check_schema(tool.input_schema)
        jsonschema.Draft202012Validator.check_schema(tool.output_schema)
        assert len(tool.description) > 150 and "\n" not in tool.description, name
        assert tool.annotations.read_only_hint is (name not in WRITING_TOOLS), name
        assert tool.annotations.destructive_hint is False and tool.annotations.open_world_hint is False
    assert tools["search_nodes"].input_schema["properties"]["limit"]["default"] == 20
    assert tools["find_callers"].input_schema["properties"]["limit"]["default"] == 50
    assert tools["trace_path"].input_schema["properties"]["max_depth"]["default"] == 5


def test_index_answer(indexed):
    status = json.loads(veltra_py.index_status(indexed.db_path))
    assert list(indexed.answer)[:4] == ["project_name", "node_count", "edge_count", "elapsed_ms"]
    assert indexed.answer["project_name"] == indexed.name
    assert (indexed.answer["node_count"], indexed.answer["edge_count"]) == (status["node_count"],
                                                                           status["edge_count"])


def test_answers_equal_the_module(indexed):
    db, repo = indexed.db_path, str(indexed.repo)
    searches = [
        {"query": "", "limit": 5},
        {"query": "helper", "limit": 1},
        {"query": "HELP", "limit": 20},
        {"query": "", "label": "Function", "limit": 50},
        {"query": "a", "name_pattern": "^[a-h]", "limit": 3},
        {"query": "", "relationship": "CALLS", "limit": 7},
        {"query": "cart", "label": "Method", "limit": 0},
        {"query": "nothing-like-this", "limit": 10},
    ]
    qualified_names = [node["qualified_name"] for node in indexed.functions()] + [
        f"{indexed.name}::app/util.py::__file__"]

    async def session():
        found = {}
        async with connect(indexed.cache_dir) as client:
            for arguments in searches:
                found[json.dumps(arguments)] = await call(client, "search_nodes", {"repo": repo, **arguments})
            snippets = {(qn, context): await call(client, "get_snippet",
                                                  {"repo": repo, "qualified_name": qn, "context_lines": context})
                        for qn in qualified_names for context in (0, 3)}
            snippets[("default", 3)] = await call(client, "get_snippet",
                                                  {"repo": repo, "qualified_name": qualified_names[0]})
            architecture = await call(client, "get_architecture", {"repo": repo})
            projects = await call(client, "list_projects")
        return found, snippets, architecture, projects

    found, snippets, architecture, projects = run(session)
    for arguments in searches:
        answer = found[json.dumps(arguments)]
        filters = (arguments.get("label"), arguments.get("name_pattern"), None, None, arguments.get("relationship"))
        label, pattern, degree, entry_points, relationship = filters
        expected = json.loads(veltra_py.search_nodes(db, arguments["query"], label, arguments["limit"], pattern,
                                                     degree, entry_points, relationship))
        every = json.loads(veltra_py.search_nodes(db, arguments["query"], label, ALL, pattern, degree,
                                                  entry_points, relationship))
        assert answer == {"items": expected, "total": len(every), "truncated": len(every) > arguments["limit"]}
    assert found[json.dumps(searches[1])]["truncated"] is True
    for (qn, context), answer in snippets.items():
        if qn == "default":
            qn = qualified_names[0]
        assert answer == json.loads(veltra_py.get_snippet(db, qn, repo, context)), (qn, context)
    assert architecture == json.loads(veltra_py.get_architecture(db, indexed.name))
    assert projects == {"items": json.loads(veltra_py.list_projects(str(indexed.cache_dir))),
                        "total": 1, "truncated": False}


def test_changes_and_refresh(tmp_path):
    repo = write_tree(tmp_path / f"vmcp_{uuid.uuid4().hex[:10]}", SOURCES)
    cache_dir = tmp_path / "cache"
    db = str(cache_dir / f"{repo.name}.db")

    async def session():
        async with connect(cache_dir) as client:
            await call(client, "index_repository", {"path": str(repo)})
            before = await call(client, "detect_changes", {"repo": str(repo)})
            unchanged = await call(client, "refresh", {"repo": str(repo)})
            (repo / "app/util.py").write_text(SOURCES["app/util.py"] + "\n\ndef extra():\n    return fmt(1)\n")
            (repo / "app/new.py").write_text("def fresh():\n    return 1\n")
            changed = await call(client, "detect_changes", {"repo": str(repo)})
            expected = json.loads(veltra_py.detect_changes(db, str(repo)))
            refreshed = await call(client, "refresh", {"repo": str(repo)})
            after = await call(client, "detect_changes", {"repo": str(repo)})
            found = await call(client, "search_nodes", {"repo": str(repo), "query": "fresh"})
        return before, unchanged, changed, expected, refreshed, after, found

    before, unchanged, changed, expected, refreshed, after, found = run(session)
    empty = {"items": [], "total": 0, "truncated": False}
    assert before == empty and after == empty
    assert unchanged == {"reindexed": False, "changes": empty, "index": None}
    assert changed == {"items": expected, "total": 2, "truncated": False}
    assert {change["change_type"] for change in expected} == {"added", "modified"}
    assert refreshed["reindexed"] is True and refreshed["changes"] == changed
    assert refreshed["index"]["node_count"] == json.loads(veltra_py.index_status(db))["node_count"]
    assert [node["name"] for node in found["items"]] == ["fresh"]


def _check_walk(answer, graph, root, direction, depth, limit=50):
    expected = graph.bfs(root["id"], direction, depth)
    assert answer["root"] == root
    assert answer["total"] == len(expected)
    assert answer["truncated"] == (len(expected) > limit)
    items = answer["items"]
    assert len(items) == min(limit, len(expected))
    distances = {root["id"]: 0}
    for entry in items:
        node, edge = entry["node"], entry["edge"]
        assert list(entry) == ["node", "edge", "depth"]
        assert node == graph.nodes[node["id"]]
        assert expected[node["id"]] == entry["depth"]
        distances[node["id"]] = entry["depth"]
        assert edge["edge_type"] == "Calls" and (edge["source_id"], edge["target_id"]) in graph.rows
        other = edge["source_id"] if direction == "outbound" else edge["target_id"]
        assert (edge["target_id"] if direction == "outbound" else edge["source_id"]) == node["id"]
        assert distances.get(other, expected.get(other)) == entry["depth"] - 1
    assert [entry["depth"] for entry in items] == sorted(entry["depth"] for entry in items)


def test_call_walks_equal_a_breadth_first_search(indexed):
    graph = CallGraph(indexed.db_path, indexed.nodes())
    functions = indexed.functions()
    repo = str(indexed.repo)
    assert graph.rows, "the fixture has call edges"

    async def session():
        answers = {}
        async with connect(indexed.cache_dir) as client:
            for node in functions:
                for depth in (1, 2, 4):
                    for tool in ("find_callers", "find_callees"):
                        answers[(tool, node["qualified_name"], depth)] = await call(
                            client, tool, {"repo": repo, "name": node["qualified_name"], "depth": depth})
            answers["limited"] = await call(client, "find_callers",
                                            {"repo": repo, "name": f"{indexed.name}::app/cart.py::checkout",
                                             "depth": 3, "limit": 1})
            answers["plain"] = await call(client, "find_callees", {"repo": repo, "name": "checkout", "depth": 2})
            for source in functions:
                for target in functions:
                    if source is not target:
                        answers[("path", source["qualified_name"], target["qualified_name"])] = await call(
                            client, "trace_path", {"repo": repo, "from_name": source["qualified_name"],
                                                   "to_name": target["qualified_name"]})
            answers["short"] = await call(client, "trace_path", {"repo": repo, "from_name": "main",
                                                                 "to_name": "fmt", "max_depth": 2})
        return answers

    answers = run(session)
    for node in functions:
        for depth in (1, 2, 4):
            _check_walk(answers[("find_callers", node["qualified_name"], depth)], graph, node, "inbound", depth)
            _check_walk(answers[("find_callees", node["qualified_name"], depth)], graph, node, "outbound", depth)
    checkout = graph.by_qn[f"{indexed.name}::app/cart.py::checkout"]
    _check_walk(answers["limited"], graph, checkout, "inbound", 3, limit=1)
    assert answers["limited"]["truncated"] is True
    _check_walk(answers["plain"], graph, checkout, "outbound", 2)

    reachable_pairs = 0
    for source in functions:
        distances = graph.bfs(source["id"], "outbound", 5)
        for target in functions:
            if source is target:
                continue
            answer = answers[("path", source["qualified_name"], target["qualified_name"])]
            items = answer["items"]
            assert answer["total"] == len(items) and answer["truncated"] is False
            if target["id"] not in distances:
                assert items == []
                continue
            reachable_pairs += 1
            assert len(items) == distances[target["id"]] + 1
            assert items[0] == {"node": source, "edge": None, "depth": 0}
            assert items[-1]["node"] == target
            for k in range(1, len(items)):
                edge = items[k]["edge"]
                assert items[k]["depth"] == k and edge["edge_type"] == "Calls"
                assert (edge["source_id"], edge["target_id"]) == (items[k - 1]["node"]["id"], items[k]["node"]["id"])
                assert (edge["source_id"], edge["target_id"]) in graph.rows
    assert reachable_pairs > 3
    main_to_fmt = graph.bfs(graph.by_qn[f"{indexed.name}::app/api.py::main"]["id"], "outbound", 2)
    assert (answers["short"]["items"] == []) == (graph.by_qn[f"{indexed.name}::app/util.py::fmt"]["id"]
                                                 not in main_to_fmt)


def test_dotted_ambiguous_and_unknown_names(indexed):
    repo = str(indexed.repo)
    helpers = [node for node in indexed.nodes() if node["name"] == "helper"]
    assert len(helpers) == 2

    async def session():
        async with connect(indexed.cache_dir) as client:
            answers = [await call(client, "find_callers", {"repo": repo, "name": "helper"}),
                       await call(client, "find_callees", {"repo": repo, "name": "helper", "depth": 2}),
                       await call(client, "trace_path", {"repo": repo, "from_name": "main", "to_name": "helper"}),
                       await call(client, "get_snippet", {"repo": repo, "qualified_name": "helper"})]
            unknown = [await call_error(client, "find_callers", {"repo": repo, "name": "no_such_function"}),
                       await call_error(client, "get_snippet", {"repo": repo, "qualified_name": "x::y.py::z"}),
                       await call_error(client, "trace_path", {"repo": repo, "from_name": "main",
                                                               "to_name": "no_such_function"})]
            unique = await call(client, "get_snippet", {"repo": repo, "qualified_name": "fmt"})
            dotted = await call(client, "find_callees", {"repo": repo, "name": "Cart.pay"})
        return answers, unknown, unique, dotted

    answers, unknown, unique, dotted = run(session)
    assert dotted["root"]["qualified_name"] == f"{indexed.name}::app/cart.py::Cart.pay"
    assert [entry["node"]["name"] for entry in dotted["items"]] == ["checkout"]
    for answer in answers:
        assert answer == {"ambiguous": True, "candidates": helpers}
    for text in unknown:
        assert "search_nodes" in text
    assert unique == json.loads(veltra_py.get_snippet(indexed.db_path, f"{indexed.name}::app/util.py::fmt",
                                                      repo, 3))


def test_bad_calls_are_tool_errors_and_the_server_goes_on(indexed, tmp_path):
    repo = str(indexed.repo)
    never = write_tree(tmp_path / f"vmcp_never_{uuid.uuid4().hex[:8]}", {"a.py": "def a():\n    return 1\n"})

    async def session():
        async with connect(indexed.cache_dir) as client:
            errors = {
                "missing path": await call_error(client, "index_repository", {"path": str(tmp_path / "nowhere")}),
                "file path": await call_error(client, "index_repository", {"path": str(indexed.repo / "app/api.py")}),
                "bad pattern": await call_error(client, "search_code", {"repo": repo, "pattern": "(unclosed"}),
                "never indexed": await call_error(client, "search_nodes", {"repo": str(never), "query": ""}),
                "bad limit": await call_error(client, "search_nodes", {"repo": repo, "query": "", "limit": -1}),
                "wrong type": await call_error(client, "find_callers", {"repo": repo, "name": 7}),
                "unknown argument": await call_error(client, "list_projects", {"verbose": True}),
                "bad mode": await call_error(client, "index_repository", {"path": repo, "mode": "quick"}),
            }
            after = await call(client, "search_code", {"repo": repo, "pattern": "def help", "limit": 5})
            literal = await call(client, "search_code", {"repo": repo, "pattern": "(items)", "literal": True})
            globbed = await call(client, "search_code", {"repo": repo, "pattern": "RETURN", "ignore_case": True,
                                                         "glob": "web/**"})
        return errors, after, literal, globbed

    errors, after, literal, globbed = run(session)
    assert "nowhere" in errors["missing path"]
    assert "api.py" in errors["file path"]
    assert "index_repository" in errors["never indexed"] and str(never) in errors["never indexed"]
    assert not os.path.exists(indexed.cache_dir / f"{never.name}.db")
    for key in ("bad limit", "wrong type", "unknown argument", "bad mode"):
        assert errors[key].startswith("Invalid arguments"), errors[key]
    assert "unclosed" in errors["bad pattern"] or "missing" in errors["bad pattern"]
    assert after["total"] == 2 and {m["file_path"] for m in after["items"]} == {"app/cart.py", "app/util.py"}
    assert all(m["enclosing_function"].endswith("::helper") for m in after["items"])
    assert {m["line"] for m in literal["items"]} == {8, 12, 13}
    assert globbed["total"] == 2 and all(m["file_path"] == "web/routes.ts" for m in globbed["items"])


@pytest.mark.parametrize("mode", ["legacy", "auto"])
def test_repo_defaults_to_the_single_root(indexed, mode):
    async def session():
        results = {}
        async with connect(indexed.cache_dir, roots=[indexed.repo], mode=mode) as client:
            results["one root"] = await call(client, "search_nodes", {"query": "helper"})
            results["explicit"] = await call(client, "search_nodes", {"repo": str(indexed.repo), "query": "helper"})
        # The answers without a single root, once per protocol era.
        if mode == "auto":
            async with connect(indexed.cache_dir, roots=[indexed.repo, indexed.cache_dir], mode=mode) as client:
                results["refused"] = await call_error(client, "get_architecture")
        else:
            async with connect(indexed.cache_dir, mode=mode) as client:
                results["refused"] = await call_error(client, "detect_changes")
        return results

    results = run(session)
    assert results["one root"] == results["explicit"] and results["one root"]["total"] == 2
    assert "Give repo" in results["refused"]
    if mode == "auto":
        assert "2 roots" in results["refused"]


def test_concurrent_calls_on_one_database(indexed):
    repo = str(indexed.repo)
    calls = [("find_callers", {"repo": repo, "name": "fmt", "depth": 3}),
             ("search_code", {"repo": repo, "pattern": "return"}),
             ("get_architecture", {"repo": repo}),
             ("search_nodes", {"repo": repo, "query": ""}),
             ("detect_changes", {"repo": repo}),
             ("trace_path", {"repo": repo, "from_name": "main", "to_name": "fmt"})] * 2

    async def session():
        answers = [None] * len(calls)
        async with connect(indexed.cache_dir) as client:
            async def one(index, name, arguments):
                answers[index] = await call(client, name, arguments)

            async with anyio.create_task_group() as group:
                for index, (name, arguments) in enumerate(calls):
                    group.start_soon(one, index, name, arguments)
        return answers

    answers = run(session)
    half = len(calls) // 2
    assert answers[:half] == answers[half:]
    assert all(answer is not None for answer in answers)


class EngineFault(BaseException):
    """Stands for the module's internal fault, which derives from BaseException too."""


def test_an_internal_fault_is_a_tool_error(indexed, monkeypatch):
    # In process, so that a query can be made to fail the way a broken engine invariant does.
    from mcp import Client
    from veltra import mcp_server

    veltra = mcp_server.VeltraServer(str(indexed.cache_dir))
    repo = str(indexed.repo)

    def broken(*args, **kwargs):
        raise EngineFault("broken invariant in the node table")

    async def session():
        async with Client(veltra.server) as client:
            with monkeypatch.context() as patch:
                patch.setattr(mcp_server.Project, "search", broken)
                fault = await call_error(client, "search_nodes", {"repo": repo, "query": "helper"})
            after = await call(client, "search_nodes", {"repo": repo, "query": "helper"})
        return fault, after

    fault, after = run(session)
    assert fault == "EngineFault: broken invariant in the node table"
    assert after["total"] == 2


def test_stdout_carries_only_protocol_messages(indexed):
    # Raw JSON-RPC lines, a malformed one among them; stderr gets the log of the failing call.
    import subprocess
    import threading

    from mcp_support import server_parameters

    params = server_parameters(indexed.cache_dir)
    lines = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                    "clientInfo": {"name": "raw", "version": "0"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        "{this is not json",
        {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
         "params": {"name": "search_code", "arguments": {"repo": str(indexed.repo), "pattern": "(("}}},
        {"jsonrpc": "2.0", "id": 3, "method": "tools/call",
         "params": {"name": "search_nodes", "arguments": {"repo": str(indexed.repo), "query": "fmt"}}},
    ]
    text = "".join((line if isinstance(line, str) else json.dumps(line)) + "\n" for line in lines)
    server = subprocess.Popen([params.command, *params.args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env={**os.environ, **params.env})
    watchdog = threading.Timer(120, server.kill)
    watchdog.start()
    try:
        server.stdin.write(text)
        server.stdin.flush()
        messages = []
        while not {1, 2, 3} <= {message.get("id") for message in messages}:
            line = server.stdout.readline()
            assert line, "the server ended early"
            messages.append(json.loads(line))
        server.stdin.close()
        stderr = server.stderr.read()
        assert server.wait() == 0
    finally:
        watchdog.cancel()
        server.kill()
    assert all(message["jsonrpc"] == "2.0" for message in messages)
    answers = {message["id"]: message for message in messages if message.get("id") is not None}
    assert answers[1]["result"]["serverInfo"]["name"] == "veltra"
    assert answers[2]["result"]["isError"] is True
    assert answers[3]["result"]["structuredContent"]["total"] == 1
    assert "search_code failed" in stderr
