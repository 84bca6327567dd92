"""detect_changes through the module: added, modified and deleted files since the index."""

import json
import os

import veltra_py

from support import reading, stored_stamps

FILES = {
    "B.py": "b = 1\n",
    "a.py": "a = 1\n",
    "src/app.ts": "export const app = 1;\n",
    "src/app.test.ts": "test('x', () => {});\n",
    "docs/example.py": "x = 1\n",
    "src/old.py": "old = 1\n",
    "src/same.py": "same = 1\n",
    "src/touched.py": "touched = 1\n",
    "ignored_later.py": "i = 1\n",
}


def changes(db, repo):
    return [(change["change_type"], change["path"]) for change in json.loads(veltra_py.detect_changes(db, str(repo)))]


def test_nothing_changed_right_after_a_full_index(index_tree):
    repo, db = index_tree(FILES)
    assert veltra_py.detect_changes(db, str(repo)) == "[]"
    project = repo.name
    stamps = stored_stamps(db, project)
    assert set(stamps) == set(FILES)
    for path, (mtime, size) in stamps.items():
        status = os.stat(repo / path)
        assert (mtime, size) == (int(status.st_mtime), status.st_size)


def test_fast_index_leaves_the_full_mode_files_added(index_tree):
    repo, db = index_tree(FILES, mode="fast")
    assert changes(db, repo) == [("added", "docs/example.py"), ("added", "src/app.test.ts")]


def test_added_modified_deleted_and_unchanged_in_byte_order(index_tree):
    repo, db = index_tree(FILES)
    base = os.stat(repo / "src/same.py").st_mtime_ns // 10**9
    (repo / "a.py").write_text("a = 12345\n")                     # size changes
    os.utime(repo / "src/touched.py", (base + 7, base + 7))      # only the second changes
    (repo / "src/same.py").write_text("same = 2\n")               # same size, second restored
    os.utime(repo / "src/same.py", (base, base))
    (repo / "src/new.py").write_text("")
    (repo / "src/old.py").unlink()
    (repo / ".ignore").write_text("ignored_later.py\n")          # drops out of the walk
    assert changes(db, repo) == [
        ("modified", "a.py"),
        ("deleted", "ignored_later.py"),
        ("added", "src/new.py"),
        ("deleted", "src/old.py"),
        ("modified", "src/touched.py"),
    ]
    # Nothing is refreshed by asking.
    assert changes(db, repo) == changes(db, repo)


def test_another_directory_name_is_another_project(index_tree, tmp_path):
    repo, db = index_tree({"B.py": "", "a.py": ""})
    other = tmp_path / "renamed"
    repo.rename(other)
    assert changes(db, other) == [("added", "B.py"), ("added", "a.py")]
    # Under its own name again, the same files are unchanged.
    other.rename(repo)
    assert changes(db, repo) == []
