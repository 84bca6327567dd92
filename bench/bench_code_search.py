"""Code search benchmark: veltra._engine.search_code against `git grep -P -n` over the same files
(the indexed files of the tree), in one run, as a throughput ratio.

    PYTHONPATH=build/python .venv/bin/python bench/bench_code_search.py [--repeats N] [TREE]

TREE defaults to the stdlib corpus of bench/make_corpora.sh. The tree is indexed once into a
temporary cache directory; each pattern then runs alternately in both tools (page cache warmed
first) and the medians are compared. The goal is ours >= 0.5x git grep's throughput.
"""
import argparse
import json
import os
import sqlite3
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

import veltra._engine as engine

DEFAULT_TREE = os.path.join(os.environ.get("VELTRA_CORPUS_DIR", "/tmp/veltra-corpora"), "py", "stdlib")
# (pattern, search_code options, git grep options): each pair means the same in both tools.
PATTERNS = [
    ("import os", {"literal": True}, ["-F"]),
    (r"def [a-z]+_[a-z_]+\(self", {}, ["-P"]),
    (r"^class [A-Z][A-Za-z]+\(Exception\)", {}, ["-P"]),
    ("error", {"ignore_case": True}, ["-P", "-i"]),
    (r"XYZZY[0-9]+PLUGH", {}, ["-P"]),
]


def indexed_files(db: Path, project: str) -> list:
    connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    try:
        prefix = f"{project}::"
        return sorted(key[len(prefix):] for (key,) in connection.execute("SELECT key FROM file_hashes")
                      if key.startswith(prefix))
    finally:
        connection.close()


def timed(action) -> tuple:
    start = time.perf_counter()
    value = action()
    return time.perf_counter() - start, value


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("tree", nargs="?", default=DEFAULT_TREE)
    arguments = parser.parse_args()
    tree = Path(arguments.tree).resolve()

    with tempfile.TemporaryDirectory() as cache:
        result = json.loads(engine.index(str(tree), cache_dir=cache))
        db = Path(cache) / f"{result['project_name']}.db"
        files = indexed_files(db, result["project_name"])
        size = sum((tree / path).stat().st_size for path in files)
        print(f"{tree}: {len(files)} files, {size / 1e6:.1f} MB")

        def ours(pattern, options):
            return engine.search_code(str(db), str(tree), pattern, **options).count('{"file_path":')

        def theirs(pattern, options):
            completed = subprocess.run(["git", "grep", "--no-index", "-n", "-I", "--no-color", *options, "-e",
                                        pattern, "--", *files], cwd=tree, capture_output=True)
            return completed.stdout.count(b"\n")

        ratios = []
        for pattern, our_options, git_options in PATTERNS:
            ours(pattern, our_options), theirs(pattern, git_options)  # warm the page cache
            our_times, git_times = [], []
            for _ in range(arguments.repeats):
                our_time, our_count = timed(lambda: ours(pattern, our_options))
                git_time, git_count = timed(lambda: theirs(pattern, git_options))
                our_times.append(our_time)
                git_times.append(git_time)
            our_median, git_median = statistics.median(our_times), statistics.median(git_times)
            ratio = git_median / our_median  # our throughput as a multiple of git grep's
            ratios.append(ratio)
            print(f"{pattern!r:45} matches {our_count:6} (git {git_count:6})  ours {our_median * 1000:7.1f} ms "
                  f"{size / our_median / 1e6:7.1f} MB/s  git grep {git_median * 1000:7.1f} ms  ratio {ratio:.2f}x")
        print(f"throughput vs git grep: min {min(ratios):.2f}x, median {statistics.median(ratios):.2f}x "
              f"(goal >= 0.5x)")


if __name__ == "__main__":
    main()
