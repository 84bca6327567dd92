"""`veltra callers`/`callees` against a plain breadth-first search over the stored CALLS rows, and
`veltra grep` against `git grep -P` on the same files, with the enclosing function checked against the
stored graph."""
import json
import random
import subprocess

import pytest

from cli_support import cli_repo  # noqa: F401
from support import StoredGraph, distances, reading, stored_edge_triples


def call_graph_repo(cli_repo, seed=7, files=6, per_file=8):
    """Functions f0..fN spread over modules, each calling a few others (cycles and self-calls included),
    and a class whose methods call functions too."""
    rng = random.Random(seed)
    names = [f"f{i}" for i in range(files * per_file)]
    module_of = {name: f"mod{i // per_file}" for i, name in enumerate(names)}
    sources = {}
    for m in range(files):
        own = names[m * per_file:(m + 1) * per_file]
        callees_of = {name: rng.sample(names, rng.randint(0, 3)) for name in own}
        imports = sorted({c for calls in callees_of.values() for c in calls if module_of[c] != f"mod{m}"})
        lines = [f"from pkg.{module_of[c]} import {c}\n" for c in imports] + ["\n"]
        for name in own:
            body = "".join(f"    {c}(x)\n" for c in callees_of[name]) or "    pass\n"
            lines.append(f"def {name}(x):\n{body}\n\n")
        lines.append(f"class Worker{m}:\n    def run{m}(self):\n        {own[0]}(1)\n        return {own[-1]}(2)\n")
        sources[f"pkg/mod{m}.py"] = "".join(lines)
    sources["pkg/__init__.py"] = ""
    return cli_repo(sources), names


def breadth_first(db_path, start_qn, inbound, depth):
    """{qualified name: calls away} of everything within `depth` CALLS edges, read from the edge keys."""
    with reading(db_path) as connection:
        rows = connection.execute("SELECT key, value FROM node_by_id").fetchall()
    qn_of = {int(key): bytes(value).decode() for key, value in rows}
    id_of = {qn: node_id for node_id, qn in qn_of.items()}
    neighbours = {}
    for source, target, store_name in stored_edge_triples(db_path):
        if store_name != "CALLS":
            continue
        if inbound:
            source, target = target, source
        neighbours.setdefault(source, []).append(target)
    if start_qn not in id_of:
        return {}
    return {qn_of[node_id]: d for node_id, d in distances(neighbours, id_of[start_qn], depth).items()}


def test_callers_and_callees_follow_calls_only(cli_repo):
    repo, names = call_graph_repo(cli_repo)
    repo.index()
    graph = StoredGraph(repo.db_path)
    checked = 0
    for name in names[::9] + ["run3"]:
        start = next(n.qualified_name for n in graph.by_qn.values() if n.name == name)
        for command, inbound in (("callers", True), ("callees", False)):
            for depth in (1, 3):
                expected = breadth_first(repo.db_path, start, inbound, depth)
                done = repo.run(command, name, "--depth", str(depth), "--json")
                assert done.returncode == (0 if len(expected) > 1 else 1), (command, name, done.stderr)
                entries = json.loads(done.stdout)
                assert {e["node"]["qualified_name"]: e["depth"] for e in entries} == expected, (command, name, depth)
                assert entries[0]["node"]["qualified_name"] == start and entries[0]["edge"] is None
                depth_of = {e["node"]["id"]: e["depth"] for e in entries}
                for entry in entries[1:]:
                    edge = entry["edge"]
                    assert edge["edge_type"] == "Calls"
                    other = edge["target_id"] if inbound else edge["source_id"]
                    assert (edge["source_id"] if inbound else edge["target_id"]) == entry["node"]["id"]
                    assert depth_of[other] == entry["depth"] - 1
                checked += len(entries) > 1
                if len(entries) > 2:
                    limited = repo.json(command, name, "--depth", str(depth), "--limit", "2")
                    assert limited == entries[:2]
    assert checked > 6


GREP_FILES = {
    "app/orders.py": (
        "import re\n\n\n"
        "class OrderService:\n"
        "    def place(self, order_id):\n"
        "        total = compute(order_id, 42)\n"
        "        return self.fmt(total)\n\n"
        "    def fmt(self, value):\n"
        "        def inner(v):\n"
        "            return 'Order %s' % v  # café\n"
        "        return inner(value)\n\n\n"
        "def compute(order_id, rate):\n"
        "    # rate in percent, 100 means double\n"
        "    return order_id * rate / 100 + order_id\n\n\n"
        "LIMIT = 1000\n"
        "pattern = re.compile(r'a.b(')\n"
    ),
    "app/util.py": "def helper(x):\n    return x\n\n\ndef fmt(value):\n    return f'{value:.2f}'  # a.b(\n",
    "web/api.ts": (
        "export function handleOrder(id: string): string {\n"
        "  return formatOrder(id, 10);\n"
        "}\n\n"
        "function formatOrder(id: string, n: number): string {\n"
        "  return 'ORDER ' + id + n;\n"
        "}\n\n"
        "export class OrderClient {\n"
        "  place(id: string) {\n"
        "    return handleOrder(id);\n"
        "  }\n"
        "}\n"
    ),
    "README.md": "Orders: place one with OrderService.place\n",
    "notes.txt": "def not_code(): return 1\n",
}


def git_grep(repo, options, pattern, paths):
    done = subprocess.run(["git", "grep", "-n", "--no-color", *options, "-e", pattern, "--", *paths],
                          cwd=repo.root, capture_output=True, text=True)
    assert done.returncode in (0, 1), done.stderr
    matches = []
    for line in done.stdout.splitlines():
        path, number, content = line.split(":", 2)
        matches.append((path, int(number), content))
    return sorted(matches)


def innermost_definition(graph, file_path, line):
    around = [n for n in graph.by_qn.values() if n.label in ("Function", "Method") and n.file_path == file_path
              and n.line_start <= line <= n.line_end]
    return min(around, key=lambda n: n.line_end - n.line_start).qualified_name if around else None


@pytest.mark.parametrize("case", [
    ((), r"def \w+"),
    ((), r"return\s+\w+\("),
    ((), r"^class "),
    ((), r"helper|fmt"),
    ((), r"[A-Z][a-z]+(Service|Client)"),
    ((), r"\border_id\b"),
    ((), r"\d{2,}"),
    ((), r"^\s*#"),
    ((), "café"),
    ((), r"(?i)order "),
    (("-i",), "order"),
    (("-F",), "a.b("),
    (("-g", "*.py"), r"return"),
    (("-g", "!*.py"), r"return"),
    (("-g", "web/**"), r"order"),
], ids=lambda case: " ".join(case[0] + (case[1],)))
def test_grep_equals_git_grep(case, grep_repo):
    repo, graph, indexed = grep_repo
    options, pattern = case
    git_options, paths = ["-P"], list(indexed)
    if options[:1] == ("-i",):
        git_options.append("-i")
    if options[:1] == ("-F",):
        git_options = ["-F"]
    if options[:1] == ("-g",):
        glob = options[1]
        if glob.startswith("!"):
            paths = [p for p in paths if not p.endswith(glob[2:])]
        elif glob.startswith("*."):
            paths = [p for p in paths if p.endswith(glob[1:])]
        else:
            paths = [p for p in paths if p.startswith(glob[:-2] + "/")]
    expected = git_grep(repo, git_options, pattern, paths) if paths else []

    done = repo.run("grep", *options, "--json", "--", pattern)
    assert done.returncode == (0 if expected else 1), done.stderr
    matches = json.loads(done.stdout)
    assert sorted((m["file_path"], m["line"], m["content"]) for m in matches) == expected
    for match in matches:
        assert match["enclosing_function"] == innermost_definition(graph, match["file_path"], match["line"]), match

    plain = repo.run("grep", *options, "--", pattern)
    assert plain.stdout.splitlines() == [f"{m['file_path']}:{m['line']}:{m['content']}" for m in matches]


@pytest.fixture(scope="module")
def grep_repo(tmp_path_factory):
    from cli_support import CliRepo

    base = tmp_path_factory.mktemp("grep")
    repo = CliRepo(base / "vcli_grep_repo", base / "cache")
    repo.root.mkdir()
    repo.write(GREP_FILES).git_init()
    repo.index()
    graph = StoredGraph(repo.db_path)
    indexed = sorted(key.split("::", 1)[1] for key in graph.file_hashes)
    assert "README.md" not in indexed and "app/orders.py" in indexed
    return repo, graph, indexed


def test_grep_limit_keeps_the_best_first(grep_repo):
    repo, _, _ = grep_repo
    everything = repo.json("grep", "order")
    assert len(everything) > 3
    assert repo.json("grep", "order", "--limit", "3") == everything[:3]
