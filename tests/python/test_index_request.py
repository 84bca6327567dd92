"""index_repository failures: what the caller is told and what stays on disk."""
import json
import os
import resource
import subprocess
import sys
import time

import pytest

import veltra_py
from support import CACHE_DIR

LOCK_HOLDER = """
import sqlite3, sys
connection = sqlite3.connect(sys.argv[1], isolation_level=None)
connection.execute("PRAGMA locking_mode=EXCLUSIVE")
connection.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
sys.stdin.read()
"""


def index(path, mode="full"):
    return json.loads(veltra_py.index_repository(str(path), mode))


def test_non_utf8_file_fails_the_first_index_and_keeps_a_previous_one(new_repo):
    repo = new_repo({"ok.js": "function ok() {}\n", "bad.js": b"var s = '\xff\xfe';\n"})
    with pytest.raises(RuntimeError, match=r"^IO error: "):
        index(repo.root)
    assert not repo.db_path.exists()

    (repo.root / "bad.js").unlink()
    index(repo.root)
    before = repo.db_path.read_bytes()
    repo.write({"bad.js": b"\xc3\x28\n", "more.js": "function more() {}\n"})
    with pytest.raises(RuntimeError, match=r"^IO error: "):
        index(repo.root)
    assert repo.db_path.read_bytes() == before


def test_database_held_by_another_process_is_kept(new_repo):
    repo = new_repo({"app.py": "def f():\n    pass\n"})
    index(repo.root)
    before = repo.db_path.read_bytes()
    repo.write({"more.py": "def g():\n    pass\n"})
    holder = subprocess.Popen([sys.executable, "-c", LOCK_HOLDER, str(repo.db_path)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline().strip() == "locked"
        with pytest.raises(RuntimeError) as raised:
            index(repo.root)
        assert str(raised.value) == "Store error: Database already open. Cannot acquire lock."
    finally:
        holder.stdin.close()
        holder.wait(timeout=30)
    assert repo.db_path.read_bytes() == before
    assert index(repo.root)["node_count"] == 5


def test_failed_store_write_keeps_the_previous_database(new_repo):
    repo = new_repo({"app.py": "def f():\n    pass\n"})
    index(repo.root)
    before = repo.db_path.read_bytes()
    repo.write({f"m{i}.py": "".join(f"def f{j}():\n    f{j + 1}()\n" for j in range(50)) for i in range(40)})
    # Writes beyond the limit fail with EFBIG (the interpreter ignores SIGXFSZ).
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (len(before) + 4096, hard))
    try:
        with pytest.raises(RuntimeError, match=r"^Store error: "):
            index(repo.root)
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
    assert repo.db_path.read_bytes() == before
    assert index(repo.root)["node_count"] > 2000


def test_file_that_is_not_a_database_is_kept(new_repo):
    repo = new_repo({"app.py": "def f():\n    pass\n"})
    CACHE_DIR.mkdir(mode=0o700, exist_ok=True)
    garbage = b"this is not a database file\n" * 200
    repo.db_path.write_bytes(garbage)
    with pytest.raises(RuntimeError, match=r"^Store error: "):
        index(repo.root)
    assert repo.db_path.read_bytes() == garbage


# Each path names a repository with a source file; the database path its name would give lies
# outside the cache directory or in a folder of its own.
@pytest.mark.parametrize("path, would_be_db", [
    ("a/..", "/tmp/veltra/a/...db"),
    ("../..", "/tmp/...db"),
])
def test_project_name_with_a_slash_is_refused_before_anything_is_written(tmp_path, monkeypatch, path,
                                                                         would_be_db):
    (tmp_path / "a" / "b").mkdir(parents=True)
    (tmp_path / "a" / "x.py").write_text("def f():\n    pass\n")
    monkeypatch.chdir(tmp_path / "a" / "b")
    existed = os.path.exists(would_be_db)
    with pytest.raises(RuntimeError) as raised:
        index(path)
    assert str(raised.value).startswith(f'Cannot index "{path}": its project name "{path}" contains \'/\'')
    assert os.path.exists(would_be_db) == existed


def test_missing_repository_is_the_walkers_message(tmp_path):
    with pytest.raises(RuntimeError) as raised:
        index(tmp_path / "vtpipe_missing")
    message = str(raised.value)
    assert message and not message.startswith(("IO error: ", "Store error: ", "Parse error: "))


def test_cache_directory_is_private(new_repo):
    index(new_repo({"app.py": "x = 1\n"}).root)
    status = os.lstat(CACHE_DIR)
    assert status.st_uid == os.geteuid()
    assert not os.path.islink(CACHE_DIR)


def test_only_the_exact_fast_mode_skips_fast_lists(new_repo):
    repo = new_repo({"app.py": "def f():\n    pass\n", "docs/example.py": "def g():\n    pass\n"})
    assert index(repo.root, "fast")["node_count"] == 3
    assert index(repo.root, "FAST")["node_count"] == 6
    assert index(repo.root)["node_count"] == 6


def test_index_works_in_a_process_forked_after_an_index(new_repo):
    repo = new_repo({"app.py": "def f():\n    g()\n\ndef g():\n    pass\n"})
    expected = index(repo.root)["edge_count"]
    child = os.fork()
    if child == 0:
        try:
            os._exit(0 if index(repo.root)["edge_count"] == expected else 1)
        finally:
            os._exit(2)
    deadline = time.monotonic() + 60
    while True:
        finished, status = os.waitpid(child, os.WNOHANG)
        if finished:
            break
        if time.monotonic() > deadline:
            os.kill(child, 9)
            os.waitpid(child, 0)
            pytest.fail("the forked index hung")
        time.sleep(0.05)
    assert os.waitstatus_to_exitcode(status) == 0
