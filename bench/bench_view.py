"""Graph view benchmark: how long a large project's page takes to draw, as a ratio to the page of a
50-file project measured in the same run, and how large the pages are.

    PYTHONPATH=build/python .venv/bin/python bench/bench_view.py [LARGE_REPO] [--runs N]

LARGE_REPO defaults to the stdlib corpus (/tmp/veltra-corpora/py/stdlib). Both repositories are indexed
into a scratch cache directory; each page is opened in headless Chromium `runs` times and its ready
time (from navigation start to window.veltraReady, in the page's own clock) is the median.
"""
import argparse
import random
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))

import veltra  # noqa: E402
from veltra import view  # noqa: E402
from devtools import Browser  # noqa: E402


def write_small_repo(root: Path, files: int = 50) -> None:
    """`files` Python files in six folders, each with four functions making three calls apiece."""
    generator = random.Random(7)
    folders = ["app", "app/api", "app/models", "lib", "lib/io", "tests"]
    modules = [(folders[i % len(folders)], f"mod{i}", [f"f{i}_{k}" for k in range(4)]) for i in range(files)]
    for folder, name, functions in modules:
        lines = []
        for function in functions:
            lines.append(f"def {function}(x):")
            for _ in range(3):
                lines.append(f"    {generator.choice(generator.choice(modules)[2])}(x)")
            lines.append("    return x\n")
        path = root / folder / f"{name}.py"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("\n".join(lines), encoding="utf-8")


def ready_times(page: Path, runs: int) -> list:
    times = []
    for _ in range(runs):
        with Browser() as browser:
            browser.navigate(page.as_uri())
            browser.wait_for("window.veltraReady", timeout=300)
            times.append(browser.evaluate("window.veltraTimings.ready"))
    return times


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("large", nargs="?", default="/tmp/veltra-corpora/py/stdlib")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="veltra-bench-view-") as scratch:
        scratch_path = Path(scratch)
        small_root = scratch_path / "fifty"
        write_small_repo(small_root)
        rows = []
        for label, repo in (("50 files", small_root), ("large", Path(args.large))):
            project = veltra.Project(repo, cache_dir=scratch_path / "cache")
            started = time.monotonic()
            project.index()
            indexed = time.monotonic()
            page_text = view.build_page(project)
            built = time.monotonic()
            page = scratch_path / f"{project.name}.html"
            view.write_page(page_text, str(page))
            times = ready_times(page, args.runs)
            rows.append((label, project.name, len(page_text.encode("utf-8")), indexed - started, built - indexed,
                         statistics.median(times), times))
        for label, name, size, index_seconds, build_seconds, ready, times in rows:
            print(f"{label:9} {name:12} page {size / 1e6:6.2f} MB  index {index_seconds:6.1f} s  "
                  f"page built in {build_seconds:5.2f} s  ready {ready:7.0f} ms (runs: "
                  f"{', '.join(f'{t:.0f}' for t in times)})")
        print(f"ready-time ratio large / 50 files: {rows[1][5] / rows[0][5]:.2f} (goal <= 3)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
