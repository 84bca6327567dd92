"""The main job of `make run`: index a repository and show what the graph knows about it."""
import json
import os
import sys

import veltra_py

CACHE_DIR = "/tmp/veltra"
SAMPLE_QUERY = "index"


def show(title: str, call) -> None:
    """Prints one answer, cut to its first 4000 characters."""
    print(f"\n== {title}")
    print(json.dumps(json.loads(call()), indent=2, ensure_ascii=False)[:4000])


def main() -> None:
    repo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    print(f"veltra_py {veltra_py.__version__}: indexing {repo}")
    result = json.loads(veltra_py.index_repository(repo))
    print(json.dumps(result, indent=2, ensure_ascii=False))
    project = result["project_name"]
    db_path = f"{CACHE_DIR}/{project}.db"
    if result["node_count"] == 0:
        print("nothing to index: no Python, JavaScript or TypeScript files")
        return
    show("get_architecture", lambda: veltra_py.get_architecture(db_path, project))
    show(f"search_nodes {SAMPLE_QUERY!r} (Function, first 10)",
         lambda: veltra_py.search_nodes(db_path, SAMPLE_QUERY, label="Function", limit=10))


if __name__ == "__main__":
    main()
