"""The main job of `make run`: index a repository and show what the graph knows about it."""
import json
import os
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


if __name__ == "__main__":
    main()
