"""The main job of `make run`: index a repository and show what the graph knows about it."""
import json
import os
import subprocess
import sys

import veltra_py

CACHE_DIR = "/tmp/veltra"
SAMPLE_QUERY = "index"
SAMPLE_LIMIT = 10


def main() -> None:
    repo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    print(f"veltra_py {veltra_py.__version__}: indexing {repo}")
    result = json.loads(veltra_py.index_repository(repo))
    print(json.dumps(result, ensure_ascii=False))
    if result["node_count"] == 0:
        print("nothing to index: no Python, JavaScript or TypeScript files")
        return
    project = result["project_name"]
    db_path = f"{CACHE_DIR}/{project}.db"

    overview = json.loads(veltra_py.get_architecture(db_path, project))
    print("\n== architecture")
    print(overview["summary"])
    for key in ("languages", "entry_points", "packages", "top_files"):
        values = overview[key]
        shown = ", ".join(values[:8]) + (f", ... ({len(values)} in all)" if len(values) > 8 else "")
        print(f"{key}: {shown or '-'}")

    hits = json.loads(veltra_py.search_nodes(db_path, SAMPLE_QUERY, label="Function", limit=SAMPLE_LIMIT))
    print(f"\n== search_nodes {SAMPLE_QUERY!r}, label Function, first {SAMPLE_LIMIT}")
    for node in hits:
        print(f"{node['qualified_name']}  ({node['file_path']}:{node['line_start']}-{node['line_end']})")

    show_commands(repo, hits[0]["qualified_name"] if hits else None)


def show_commands(repo: str, function: "str | None") -> None:
    """A few `veltra` commands on the same project, as a person at a shell would type them."""
    veltra = os.path.join(os.path.dirname(sys.executable), "veltra")
    commands = [["index"], ["search", SAMPLE_QUERY, "--label", "Method", "--limit", "5"]]
    if function is not None:
        commands += [["callers", function, "--depth", "2"], ["snippet", function, "--context", "0"]]
    commands += [["grep", r"def \w*index\w*\(", "--limit", "5"], ["status"], ["changes"]]
    for arguments in commands:
        print(f"\n== veltra {' '.join(arguments)}", flush=True)
        done = subprocess.run([veltra, "-C", repo, *arguments], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True)
        lines = done.stdout.splitlines()
        print("\n".join(lines[:12] + ([f"... ({len(lines)} lines in all)"] if len(lines) > 12 else [])))
        print(f"(exit {done.returncode})")


if __name__ == "__main__":
    main()
