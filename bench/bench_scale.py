"""Scale benchmark: every goal of the index and the queries as a ratio to a floor measured in the same run.

    .venv/bin/python bench/bench_scale.py [--parent REV] [--no-big] [--corpus DIR]

Needs `make bench` (build-bench/bench_scale and bench_scale_query). Corpora: bench/make_corpora.sh (default
$VELTRA_CORPUS_DIR or /tmp/veltra-corpora: py/stdlib, ts, and py, the stdlib with the pinned packages,
left out with --no-big). Each measurement runs in a fresh process; the measurements of one corpus run in
rounds (a parse, an index, the parent's index); each ratio is the median of the rounds' own ratios,
and beside it the least CPU of each side over the rounds:

  parse    the bare tree-sitter parse of the same files, 2 threads (the floor of the index)
  index    the index run: CPU before its write phase, CPU of the write, peak memory, database size
  parent   the same index built from commit REV (a worktree in a temporary folder, with this
           benchmark's source copied in): the write of this commit against the parent's
  query    queries on the stdlib database against a bare scan-and-decode of what they read
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BENCH = ROOT / "build-bench" / "bench_scale"
BENCH_QUERY = ROOT / "build-bench" / "bench_scale_query"

# (corpus, build CPU / parse, index CPU / parse, peak MiB, database bytes)
GOALS = {
    "stdlib": (1.3, 2.0, 300, None),
    "ts": (1.3, 1.4, 100, None),
    "big": (1.3, 1.8, 1024, 1.5e9),
}


def run(bench: Path, *args: str) -> dict:
    output = subprocess.run([str(bench), *args], check=True, capture_output=True, text=True).stdout
    return json.loads(output.strip().splitlines()[-1])


def median_of(results: list) -> dict:
    """Each number the median of its value over `results`; other values from the first."""
    return {key: statistics.median(result[key] for result in results)
            if isinstance(value, (int, float)) else value for key, value in results[0].items()}


def median_ratio(tops: list, bottoms: list, key: str, bottom_key: str) -> float:
    """The median of the ratios of runs made side by side: a run slowed by something else on the
    machine is compared with the floor measured next to it, not with another round's."""
    return statistics.median(top[key] / bottom[bottom_key] for top, bottom in zip(tops, bottoms))


def best_ratio(tops: list, bottoms: list, key: str, bottom_key: str) -> float:
    """The least CPU of each side over all rounds: what is left when whatever else the machine did
    (which only ever adds) is taken away from both."""
    return min(top[key] for top in tops) / min(bottom[bottom_key] for bottom in bottoms)


def parent_bench(rev: str, workdir: Path) -> Path:
    tree = workdir / "parent"
    subprocess.run(["git", "-C", str(ROOT), "worktree", "add", "--detach", str(tree), rev], check=True,
                   capture_output=True)
    for name in ("bench_scale.cc", "bench_clock.h"):
        shutil.copy(ROOT / "bench" / name, tree / "bench" / name)
    (tree / "node_modules").symlink_to(ROOT / "node_modules")
    subprocess.run(["cmake", "-S", str(tree), "-B", str(tree / "build-bench"), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DVELTRA_BUILD_BENCH=ON", "-DVELTRA_BUILD_MODULE=OFF"],
                   check=True, capture_output=True)
    subprocess.run(["ninja", "-C", str(tree / "build-bench"), "bench_scale"], check=True, capture_output=True)
    return tree / "build-bench" / "bench_scale"


def verdict(value: float, goal) -> str:
    if goal is None:
        return ""
    return f"(goal <= {goal}: {'met' if value <= goal else 'NOT met'})"


def read_figures(lists: int, edges: int, seconds: float) -> str:
    """What a query read: its edge lists, and the edges they hold (each looked up and decoded)."""
    per_edge = seconds / edges * 1e6 if edges else 0.0
    return f"    read {lists} edge lists holding {edges} edges, {per_edge:.2f} us of the call per edge"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", default=os.environ.get("VELTRA_CORPUS_DIR", "/tmp/veltra-corpora"))
    parser.add_argument("--no-big", action="store_true", help="leave out the stdlib + site-packages corpus")
    parser.add_argument("--parent", help="commit whose write the stdlib write is compared with")
    parser.add_argument("--runs", type=int, default=3, help="rounds of parse and index runs (medians; ratios are medians of each round's own)")
    args = parser.parse_args()
    corpora = {"stdlib": Path(args.corpus) / "py" / "stdlib", "ts": Path(args.corpus) / "ts"}
    if not args.no_big:
        corpora["big"] = Path(args.corpus) / "py"

    with tempfile.TemporaryDirectory(prefix="veltra-bench-scale-") as temp:
        workdir = Path(temp)
        stdlib_db = workdir / "stdlib.db"
        parent = parent_bench(args.parent, workdir) if args.parent and "stdlib" in corpora else None
        for name, tree in corpora.items():
            # One round is a parse, an index (each index from scratch) and, for the stdlib, the
            # parent's index, one after the other; ratios are medians of the rounds' own ratios.
            parses, indexes, parents = [], [], []
            for _ in range(args.runs):
                parses.append(run(BENCH, "parse", str(tree), "2"))
                indexes.append(run(BENCH, "index", str(tree), *([str(stdlib_db)] if name == "stdlib" else [])))
                if name == "stdlib" and parent:
                    parents.append(run(parent, "index", str(tree)))
            parse, index = median_of(parses), median_of(indexes)
            build_ratio = median_ratio(indexes, parses, "build_cpu_s", "cpu_s")
            index_ratio = median_ratio(indexes, parses, "index_cpu_s", "cpu_s")
            build_goal, index_goal, peak_goal, db_goal = GOALS[name]
            print(f"{name}: {parse['files']} files, {parse['bytes'] / 1e6:.1f} MB, {index['nodes']} nodes, "
                  f"{index['edges']} edges ({index['similar_edges']} SIMILAR_TO)")
            print(f"  parse CPU (2 threads)        {parse['cpu_s']:8.2f} s")
            print(f"  index CPU before the write   {index['build_cpu_s']:8.2f} s  "
                  f"{build_ratio:5.2f}x parse {verdict(build_ratio, build_goal)}; least of each: "
                  f"{best_ratio(indexes, parses, 'build_cpu_s', 'cpu_s'):.2f}x")
            print(f"  write CPU                    {index['store_cpu_s']:8.2f} s  (wall {index['store_wall_s']:.2f} s)")
            print(f"  whole index CPU              {index['index_cpu_s']:8.2f} s  "
                  f"{index_ratio:5.2f}x parse {verdict(index_ratio, index_goal)}; least of each: "
                  f"{best_ratio(indexes, parses, 'index_cpu_s', 'cpu_s'):.2f}x")
            print(f"  peak RSS                     {index['peak_mib']:8.0f} MiB {verdict(index['peak_mib'], peak_goal)}")
            print(f"  database                     {index['db_bytes'] / 1e6:8.0f} MB {verdict(index['db_bytes'], db_goal)}")
            if parents:
                before = median_of(parents)
                ratio = median_ratio(indexes, parents, "store_cpu_s", "store_cpu_s")
                print(f"  write CPU of {args.parent[:12]:12}    {before['store_cpu_s']:8.2f} s  (wall "
                      f"{before['store_wall_s']:.2f} s); this one {ratio:.2f}x {verdict(ratio, 0.6)}, least of "
                      f"each {best_ratio(indexes, parents, 'store_cpu_s', 'store_cpu_s'):.2f}x, wall "
                      f"{median_ratio(indexes, parents, 'store_wall_s', 'store_wall_s'):.2f}x")
        if parent:
            subprocess.run(["git", "-C", str(ROOT), "worktree", "remove", "--force", str(workdir / "parent")],
                           check=False, capture_output=True)
        if "stdlib" in corpora:
            query = run(BENCH_QUERY, str(stdlib_db))
            floor, adjacency = query["nodes_edges_floor_s"], query["adjacency_floor_s"]
            print("queries on stdlib (CPU; best of 3 for the scans and the searches, one run of the trace)")
            for label, value, base in (("get_architecture", query["architecture_s"], floor),
                                       ("get_graph_schema", query["schema_s"], floor),
                                       ("degree search, every node", query["degree_search_s"], adjacency)):
                print(f"  {label:28} {value:8.3f} s  {value / base:5.2f}x floor {base:.3f} s {verdict(value / base, 1.5)}")
            print(read_figures(query["degree_search_lists"], query["degree_search_edges"], query["degree_search_s"]))
            related, with_edges = query["relationship_search_s"], adjacency + query["edges_floor_s"]
            print(f"  {'relationship search, CALLS':28} {related:8.3f} s  {related / adjacency:5.2f}x floor "
                  f"{adjacency:.3f} s {verdict(related / adjacency, 1.5)}")
            print(read_figures(query["relationship_search_lists"], query["relationship_search_edges"], related))
            print(f"    the floor plus a scan-and-decode of the edges: {with_edges:.3f} s; the search is "
                  f"{related / with_edges:.2f}x that")
            ratio = query["trace_s"] / query["trace_floor_s"]
            print(f"  trace_fan depth 3 from {query['trace_start']} ({query['trace_reached']} nodes): "
                  f"{query['trace_s']:.4f} s  {ratio:5.2f}x floor {query['trace_floor_s']:.4f} s {verdict(ratio, 2.0)}")
            print(read_figures(query["trace_lists"], query["trace_edges"], query["trace_s"]))
            lookups = query["trace_lookup_floor_s"]
            print(f"    the floor plus a lookup of each of those edges: {lookups:.4f} s; the trace is "
                  f"{query['trace_s'] / lookups:.2f}x that")
    return 0


if __name__ == "__main__":
    sys.exit(main())
