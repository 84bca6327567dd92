"""Hostile repositories and files: every call runs in a child process, so a crash or a runaway
allocation fails the test instead of taking the test run down with it."""
import json
import os
import subprocess
import sys
import textwrap

from index_repos import new_repo  # noqa: F401  (fixture)


def run_child(code: str, *args: str, timeout: float = 120, limit_bytes: int = 0) -> subprocess.CompletedProcess:
    """Runs `code` in a fresh interpreter that has imported veltra_py; sys.argv[1:] are `args`. With
    `limit_bytes`, the child's address space is capped (RLIMIT_AS)."""
    prelude = "import json, sys, veltra_py\n"
    if limit_bytes:
        prelude += f"import resource\nresource.setrlimit(resource.RLIMIT_AS, ({limit_bytes}, {limit_bytes}))\n"
    return subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code), *args],
                          capture_output=True, text=True, timeout=timeout, env=dict(os.environ))


INDEX = """
try:
    print(json.dumps({"ok": json.loads(veltra_py.index_repository(sys.argv[1]))}))
except RuntimeError as error:
    print(json.dumps({"error": str(error)}))
"""


def index_in_child(root, **limits) -> dict:
    child = run_child(INDEX, str(root), **limits)
    assert child.returncode == 0, f"child died ({child.returncode}): {child.stderr[-2000:]}"
    return json.loads(child.stdout)


def deeply_nested_python(depth: int) -> str:
    # An unbalanced ')' and a backtick leave the scanner an odd number of state bytes before its
    # indent stack.
    return "`\nclass C:\n  )\n" + "".join(" " * (1 + i) + f"def g{i}():\n" for i in range(depth))


def test_scanner_state_of_deeply_nested_python_stays_in_its_buffer(new_repo):
    repo = new_repo({"m.py": deeply_nested_python(520)})
    answer = index_in_child(repo.root)
    assert "ok" in answer and answer["ok"]["node_count"] > 500
