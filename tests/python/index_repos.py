"""Throw-away repositories for index tests. The cache directory is shared by every index in the
process and on the machine, so each repository gets a project name of its own and its database is
removed afterwards."""
import os
import uuid
from pathlib import Path

import pytest

CACHE_DIR = Path("/tmp/veltra")


class Repo:
    def __init__(self, root: Path):
        self.root = root
        self.project = root.name
        self.db_path = CACHE_DIR / f"{self.project}.db"

    def write(self, files: dict) -> "Repo":
        for rel_path, content in files.items():
            path = self.root / rel_path
            path.parent.mkdir(parents=True, exist_ok=True)
            if isinstance(content, bytes):
                path.write_bytes(content)
            else:
                path.write_text(content, encoding="utf-8")
        return self


def staged_files() -> set:
    """The staged databases this process has left in the cache directory (there should be none)."""
    prefix = f".index-{os.getpid()}-"
    return {name for name in os.listdir(CACHE_DIR) if name.startswith(prefix)} if CACHE_DIR.exists() else set()


@pytest.fixture
def new_repo(tmp_path):
    made = []

    def make(files: dict = None) -> Repo:
        root = tmp_path / f"vtpipe_{uuid.uuid4().hex[:12]}"
        root.mkdir()
        repo = Repo(root)
        made.append(repo)
        return repo.write(files or {})

    yield make
    for repo in made:
        repo.db_path.unlink(missing_ok=True)
    assert staged_files() == set()
