"""Re-index benchmark: CPU of a re-index that reuses the extraction cache, on the unchanged tree and
after one file was touched, as a ratio to a from-scratch index of the same tree in the same run.

    PYTHONPATH=build/python .venv/bin/python bench/bench_incremental.py [TREE ...]

Without arguments the corpora of bench/make_corpora.sh are used (or /tmp/veltra-corpus when those are
missing). Every index runs in a fresh interpreter into a cache directory of this benchmark's own; CPU
is the process's user + system time, all threads. "Touching" a file sets its times to what they were:
content and modification time stay, only its status-change time moves, which is enough to have it
parsed again. The share of the write phase (the database write, then the cache write) is measured from
the progress reports and is approximate to their 50 ms interval.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

DEFAULT_CORPORA = [("/tmp/veltra-corpora/ts", "/tmp/veltra-corpus/ts"),
                   ("/tmp/veltra-corpora/py/stdlib", "/tmp/veltra-corpus/py/stdlib")]

CHILD = r"""
import json, resource, sys, time
import veltra._engine as engine
def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime
phases = {}
def progress(phase, done, total):
    phases.setdefault(phase, time.perf_counter())
start, start_cpu = time.perf_counter(), cpu_seconds()
result = json.loads(engine.index(sys.argv[1], "full", progress, sys.argv[2]))
end = time.perf_counter()
print(json.dumps({"result": result, "wall_s": end - start, "cpu_s": cpu_seconds() - start_cpu,
                  "write_s": end - phases["write"] if "write" in phases else None}))
"""


def index(tree: str, cache_dir: Path) -> dict:
    output = subprocess.run([sys.executable, "-c", CHILD, tree, str(cache_dir)], check=True, capture_output=True,
                            text=True, env=os.environ).stdout
    return json.loads(output)


def touch_one(tree: Path) -> Path:
    for path in sorted(tree.rglob("*")):
        if path.suffix in (".py", ".ts", ".tsx", ".js") and path.is_file() and "node_modules" not in path.parts:
            status = path.stat()
            os.utime(path, ns=(status.st_atime_ns, status.st_mtime_ns))
            return path
    raise SystemExit(f"{tree}: no source file to touch")


def describe(name: str, run: dict, floor: dict) -> str:
    result = run["result"]
    write = f"{run['write_s'] / run['wall_s']:.0%}" if run["write_s"] is not None else "?"
    return (f"  {name:<22} cpu {run['cpu_s']:7.2f} s  ({run['cpu_s'] / floor['cpu_s']:.2f}x)  "
            f"wall {run['wall_s']:7.2f} s  parsed {result['parsed']:>6}  reused {result['reused']:>6}  "
            f"write phase {write} of wall")


def main() -> None:
    trees = sys.argv[1:] or [next((c for c in choices if os.path.isdir(c)), choices[0]) for choices in DEFAULT_CORPORA]
    for tree in trees:
        cache_dir = Path(tempfile.mkdtemp(prefix="veltra-bench-incremental-"))
        try:
            scratch = index(tree, cache_dir)
            cache_file = next(cache_dir.glob("*.extractions"))
            db_file = next(cache_dir.glob("*.db"))
            unchanged = index(tree, cache_dir)
            touched = touch_one(Path(tree))
            one_touched = index(tree, cache_dir)
            print(f"{tree}: {scratch['result']['parsed']} files, database {db_file.stat().st_size / 2**20:.1f} MiB, "
                  f"extraction cache {cache_file.stat().st_size / 2**20:.1f} MiB")
            print(describe("from scratch (floor)", scratch, scratch))
            print(describe("unchanged", unchanged, scratch))
            print(describe(f"one touched", one_touched, scratch))
            print(f"  (touched {touched.relative_to(tree)})")
        finally:
            shutil.rmtree(cache_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
