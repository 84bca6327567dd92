"""The main job of `make run`: index a repository and show what the graph knows about it."""
import json
import sys

import veltra_py


def main() -> None:
    repo = sys.argv[1] if len(sys.argv) > 1 else "."
    print(f"veltra_py {veltra_py.__version__}: {', '.join(veltra_py.__all__[1:])}")
    print(f"repository: {repo}")


if __name__ == "__main__":
    main()
