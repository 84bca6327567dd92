"""Re-indexing with the extraction cache: after every kind of change the database equals a
from-scratch index of the same tree table by table, and only the changed files are parsed."""

import json
import os
import shutil
import stat
import struct
import subprocess
import sys
import time

import pytest
import veltra
import veltra._engine as engine
import veltra_py

from support import stored_tables, write_tree

TREE = {
    "pkg/__init__.py": "",
    "pkg/models.py": "class User:\n    def save(self):\n        return store(self)\n\n\ndef store(x):\n    return x\n",
    "pkg/views.py": "from pkg.models import User, store\n\n\ndef create():\n    u = User()\n    u.save()\n    store(u)\n",
    "web/app.ts": "import { helper } from './util';\nexport function main(): number { return helper(2); }\n",
    "web/util.ts": "export function helper(n: number): number { return n * 2; }\n",
    "web/ui.tsx": "export function View() { return <div>{main()}</div>; }\n",
    "docs/example.py": "def sample():\n    return create()\n",
}
MAGIC = b"veltra extraction cache\n"


def settle():
    """Files written in the last few milliseconds are parsed again next time (their key could still
    change unseen); the tests wait that long after writing so that counts are exact."""
    time.sleep(0.05)


class Project:
    def __init__(self, tmp_path):
        self.repo = tmp_path / "proj"
        self.cache_dir = tmp_path / "cache"
        self.scratch_dir = tmp_path / "scratch"
        write_tree(self.repo, TREE)
        settle()

    @property
    def db(self):
        return self.cache_dir / "proj.db"

    @property
    def cache(self):
        return self.cache_dir / "proj.db.extractions"

    def index(self, mode="full", **options):
        result = json.loads(engine.index(str(self.repo), mode, None, str(self.cache_dir), **options))
        return result

    def files(self, mode="full"):
        skipped = ("docs/",) if mode == "fast" else ()
        return sorted(str(p.relative_to(self.repo)) for p in self.repo.rglob("*")
                      if p.is_file() and not str(p.relative_to(self.repo)).startswith(skipped))

    def check(self, result, parsed, mode="full"):
        """The database equals a from-scratch index, and exactly `parsed` files were parsed."""
        shutil.rmtree(self.scratch_dir, ignore_errors=True)
        scratch = json.loads(engine.index(str(self.repo), mode, None, str(self.scratch_dir)))
        assert scratch["reused"] == 0
        assert stored_tables(self.db) == stored_tables(self.scratch_dir / "proj.db")
        assert (result["node_count"], result["edge_count"]) == (scratch["node_count"], scratch["edge_count"])
        assert (result["parsed"], result["reused"]) == (parsed, len(self.files(mode)) - parsed)


@pytest.fixture
def project(tmp_path):
    return Project(tmp_path)


def test_first_index_writes_a_private_cache_and_an_unchanged_tree_reuses_every_file(project):
    result = project.index()
    assert list(result) == ["project_name", "node_count", "edge_count", "elapsed_ms", "parsed", "reused"]
    project.check(result, parsed=len(project.files()))
    assert stat.S_IMODE(project.cache.stat().st_mode) == 0o600
    assert project.cache.read_bytes().startswith(MAGIC)
    project.check(project.index(), parsed=0)
    # Not a project of its own.
    assert [p["name"] for p in json.loads(veltra_py.list_projects(str(project.cache_dir)))] == ["proj"]


def edit(repo):
    (repo / "pkg/models.py").write_text(TREE["pkg/models.py"] + "\n\ndef extra():\n    return store(1)\n")
    return 1


def add(repo):
    write_tree(repo, {"pkg/more.py": "from pkg.views import create\n\n\ndef again():\n    create()\n"})
    return 1


def delete(repo):
    (repo / "web/ui.tsx").unlink()
    return 0


def rename(repo):
    (repo / "web/util.ts").rename(repo / "web/helpers.ts")
    return 1


def same_size_and_mtime(repo):
    path = repo / "pkg/views.py"
    before = path.stat()
    text = path.read_text().replace("def create", "def crea7e")
    assert len(text) == before.st_size
    path.write_text(text)
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
    return 1


@pytest.mark.parametrize("change", [edit, add, delete, rename, same_size_and_mtime])
def test_after_a_change_only_the_changed_files_are_parsed(project, change):
    project.index()
    settle()
    parsed = change(project.repo)
    settle()
    project.check(project.index(), parsed=parsed)
    # The cache now holds exactly the current files.
    project.check(project.index(), parsed=0)


def test_switching_between_full_and_fast_reuses_the_files_both_see(project):
    project.index()
    project.check(project.index(mode="fast"), parsed=0, mode="fast")
    # docs/ left the cache with the fast run, so full parses it again.
    project.check(project.index(mode="full"), parsed=1)


def checksum(body):
    prime, mask = 0x100000001B3, (1 << 64) - 1
    value = 0xCBF29CE484222325 ^ len(body)
    whole = len(body) - len(body) % 8
    for (word,) in struct.iter_unpack("<Q", body[:whole]):
        value = ((value ^ word) * prime) & mask
        value ^= value >> 29
    for byte in body[whole:]:
        value = ((value ^ byte) * prime) & mask
    return value ^ (value >> 32)


def with_header_field(data, offset, replacement):
    body = data[:-8]
    body = body[:offset] + replacement + body[offset + len(replacement):]
    return body + struct.pack("<Q", checksum(body))


def truncated(data):
    return data[: len(data) // 2]


def foreign(data):
    return b"not a cache at all" * 10


def damaged(data):
    middle = len(data) // 2
    return data[:middle] + bytes([data[middle] ^ 0x40]) + data[middle + 1:]


def other_format_version(data):
    return with_header_field(data, len(MAGIC), struct.pack("<I", 999))


def other_grammar_stamp(data):
    # The first byte of the stamp text, after its 8-byte length.
    offset = len(MAGIC) + 4 + 8
    return with_header_field(data, offset, bytes([data[offset] ^ 0x01]))


def test_the_checksum_of_an_untouched_cache_matches(project):
    project.index()
    data = project.cache.read_bytes()
    assert struct.unpack("<Q", data[-8:])[0] == checksum(data[:-8])


@pytest.mark.parametrize("spoil", [truncated, foreign, damaged, other_format_version, other_grammar_stamp])
def test_a_cache_that_does_not_decode_for_this_build_is_ignored_and_rebuilt(project, spoil):
    project.index()
    project.cache.write_bytes(spoil(project.cache.read_bytes()))
    project.check(project.index(), parsed=len(project.files()))
    project.check(project.index(), parsed=0)


def test_rebuild_ignores_the_cache_and_writes_a_fresh_one(project):
    project.index()
    project.check(project.index(rebuild=True), parsed=len(project.files()))
    project.check(project.index(), parsed=0)


def test_a_cancelled_run_leaves_the_previous_cache(project):
    # Enough files for the run to outlast the first progress report, where it is stopped.
    write_tree(project.repo, {f"gen/m{i}.py": "".join(f"def f{i}_{j}():\n    return f{i}_{j + 1}()\n\n"
                                                        for j in range(40)) for i in range(300)})
    settle()
    project.index()
    before = project.cache.read_bytes()
    edit(project.repo)
    with pytest.raises(veltra.Cancelled):
        engine.index(str(project.repo), "full", lambda *report: False, str(project.cache_dir))
    assert project.cache.read_bytes() == before
    settle()
    project.check(project.index(), parsed=1)


def test_a_link_at_the_cache_path_is_neither_followed_nor_written_through(project, tmp_path):
    target = tmp_path / "elsewhere"
    target.write_bytes(b"keep me")
    project.cache_dir.mkdir(mode=0o700)
    project.cache.symlink_to(target)
    project.check(project.index(), parsed=len(project.files()))
    assert target.read_bytes() == b"keep me"
    assert not project.cache.is_symlink()


def test_delete_project_removes_the_cache_only_when_it_is_one(project):
    project.index()
    assert veltra_py.delete_project(str(project.db)) is True
    assert not project.cache.exists()
    # The answer is the database's alone: a leftover cache goes, and the answer stays False.
    project.index()
    project.db.unlink()
    assert veltra_py.delete_project(str(project.db)) is False
    assert not project.cache.exists()
    # A file of another kind at that name stays.
    project.index()
    project.cache.write_bytes(b"someone else's file")
    assert veltra_py.delete_project(str(project.db)) is True
    assert project.cache.read_bytes() == b"someone else's file"


def test_veltra_py_index_repository_uses_the_same_cache(tmp_path):
    repo = tmp_path / f"incremental-{os.getpid()}-{time.monotonic_ns()}"
    write_tree(repo, TREE)
    settle()
    db = os.path.join("/tmp/veltra", repo.name + ".db")
    try:
        first = json.loads(veltra_py.index_repository(str(repo), "full"))
        assert list(first) == ["project_name", "node_count", "edge_count", "elapsed_ms"]
        assert os.path.exists(db + ".extractions")
        edit(repo)
        settle()
        # The engine reads what veltra_py wrote: one file parsed.
        again = json.loads(engine.index(str(repo), "full", None, "/tmp/veltra"))
        assert (again["parsed"], again["reused"]) == (1, len(TREE) - 1)
        assert json.loads(veltra_py.index_repository(str(repo), "full"))["node_count"] == again["node_count"]
    finally:
        veltra_py.delete_project(db)
    assert not os.path.exists(db + ".extractions")


def test_two_processes_indexing_at_once_leave_a_database_and_cache_that_match_the_tree(project):
    project.index()
    edit(project.repo)
    add(project.repo)
    settle()
    script = ("import sys, veltra._engine as e\n"
              "try:\n"
              "    print(e.index(sys.argv[1], 'full', None, sys.argv[2]))\n"
              "except RuntimeError as error:\n"
              "    print('refused:', error)\n")
    # Each run refuses a database another one holds, and each holds it for a moment when it starts:
    # two runs that start at the very same moment may both refuse. Such a pair is started again.
    for _ in range(5):
        runs = [subprocess.Popen([sys.executable, "-c", script, str(project.repo), str(project.cache_dir)],
                                 stdout=subprocess.PIPE, text=True, env=os.environ) for _ in range(2)]
        outputs = [run.communicate(timeout=120)[0] for run in runs]
        assert all(run.returncode == 0 for run in runs), outputs
        assert all(output.startswith(("{", "refused:")) for output in outputs), outputs
        if any(output.startswith("{") for output in outputs):
            break
    assert any(output.startswith("{") for output in outputs), outputs
    project.check(project.index(), parsed=0)
