"""Index benchmark: wall time, peak memory, graph size and database size of index_repository on large
source trees, next to the bare tree-sitter parse of the same files (bench_extract).

    PYTHONPATH=build-bench/python .venv/bin/python bench/bench_index.py [--repeats N] [TREE ...]

Without arguments the corpora of bench/make_corpora.sh are used. Each index runs in a fresh
interpreter, so its peak resident memory (ru_maxrss) belongs to that index alone; the peak of an
interpreter that only imported the module is reported beside it.
"""
import json
import os
import re
import sqlite3
import struct
import subprocess
import sys
from pathlib import Path

DEFAULT_CORPORA = ["/tmp/veltra-corpora/py/stdlib", "/tmp/veltra-corpora/py", "/tmp/veltra-corpora/ts"]
CACHE_DIR = Path("/tmp/veltra")

CHILD = r"""
import json, resource, sys, time
import veltra_py
baseline_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
if sys.argv[1] == "--import-only":
    print(json.dumps({"peak_kib": baseline_kib}))
    sys.exit(0)
def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime
start, start_cpu = time.perf_counter(), cpu_seconds()
result = json.loads(veltra_py.index_repository(sys.argv[1]))
wall_s, cpu_s = time.perf_counter() - start, cpu_seconds() - start_cpu
print(json.dumps({"result": result, "wall_s": wall_s, "cpu_s": cpu_s,
                  "peak_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, "baseline_kib": baseline_kib}))
"""


def run_child(argument: str) -> dict:
    output = subprocess.run([sys.executable, "-c", CHILD, argument], check=True, capture_output=True, text=True,
                            env=os.environ).stdout
    return json.loads(output)


def indexed_source_bytes(db_path: Path) -> int:
    connection = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
    try:
        return sum(struct.unpack("<QQ", value)[1] for (value,) in connection.execute("SELECT value FROM file_hashes"))
    finally:
        connection.close()


def bare_parse_seconds(tree: str):
    """(wall, CPU) seconds of reading and parsing the same files on as many threads, as
    bench_extract reports them, if that benchmark has been built."""
    for build in ("build-bench", "build"):
        program = Path(build) / "bench_extract"
        if program.exists():
            output = subprocess.run([str(program), "--threads", str(os.cpu_count()), tree], capture_output=True,
                                    text=True).stdout
            print("    " + output.strip().replace("\n", "\n    "))
            match = re.search(r"read \+ parse\s+([0-9.]+)\s+([0-9.]+)", output)
            return (float(match.group(1)), float(match.group(2))) if match else None
    return None


def bench(tree: str, repeats: int) -> None:
    project = Path(tree).name
    db_path = CACHE_DIR / f"{project}.db"
    runs = [run_child(tree) for _ in range(repeats)]
    best = min(runs, key=lambda run: run["wall_s"])
    result = best["result"]
    source_mb = indexed_source_bytes(db_path) / 1e6
    peak_mb = max(run["peak_kib"] for run in runs) / 1024
    import_mb = run_child("--import-only")["peak_kib"] / 1024
    print(f"{tree}: {source_mb:.1f} MB of indexed source")
    times = ", ".join(f"{run['wall_s']:.2f}" for run in runs)
    best_cpu = min(run["cpu_s"] for run in runs)
    print(f"    index: best of {repeats} {best['wall_s']:.2f} s wall (runs {times}), {best_cpu:.2f} s CPU,"
          f" {os.cpu_count()} CPUs")
    print(f"    graph: {result['node_count']} nodes, {result['edge_count']} edges;"
          f" database {db_path.stat().st_size / 1e6:.1f} MB")
    print(f"    peak RSS {peak_mb:.0f} MB (import alone {import_mb:.0f} MB):"
          f" {(peak_mb - import_mb) / source_mb:.2f} MB per MB of source")
    parse = bare_parse_seconds(tree)
    if parse:
        print(f"    index / bare parse: {best['wall_s'] / parse[0]:.2f} wall, {best_cpu / parse[1]:.2f} CPU")
    db_path.unlink(missing_ok=True)


def main() -> None:
    arguments = sys.argv[1:]
    repeats = 3
    if arguments[:1] == ["--repeats"]:
        repeats, arguments = int(arguments[1]), arguments[2:]
    for tree in arguments or DEFAULT_CORPORA:
        if not Path(tree).is_dir():
            print(f"{tree}: missing (run bench/make_corpora.sh)")
            continue
        bench(str(Path(tree).resolve()), repeats)


if __name__ == "__main__":
    main()
