"""Runs the installed `veltra` command on repositories made at test time. Each test gets a cache
directory of its own (VELTRA_CACHE_DIR), so nothing lands in the machine's shared one."""
import json
import os
import re
import subprocess
import sys
import time
import uuid
from pathlib import Path
from typing import Optional

import pytest

from support import write_tree

VELTRA = Path(sys.executable).parent / "veltra"
ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07")


def strip_ansi(text: str) -> str:
    return ANSI.sub("", text)


class CliRepo:
    """A repository folder with a project name of its own and the cache directory its database goes to."""

    def __init__(self, root: Path, cache_dir: Path):
        self.root = root
        self.name = root.name
        self.cache_dir = cache_dir
        self.db_path = str(cache_dir / f"{self.name}.db")

    def write(self, files: dict) -> "CliRepo":
        write_tree(self.root, files)
        return self

    def git_init(self) -> "CliRepo":
        git = ["git", "-c", "user.name=t", "-c", "user.email=t@t", "-c", "commit.gpgsign=false"]
        subprocess.run(git + ["init", "-q"], cwd=self.root, check=True)
        subprocess.run(git + ["add", "-A"], cwd=self.root, check=True)
        subprocess.run(git + ["commit", "-qm", "init"], cwd=self.root, check=True)
        return self

    def env(self, **extra: str) -> dict:
        env = dict(os.environ)
        env.pop("NO_COLOR", None)
        env["VELTRA_CACHE_DIR"] = str(self.cache_dir)
        env.update(extra)
        return env

    def run(self, *args: str, cwd: Optional[Path] = None, timeout: float = 120,
            **env: str) -> subprocess.CompletedProcess:
        return subprocess.run([str(VELTRA), *args], cwd=cwd or self.root, env=self.env(**env),
                              capture_output=True, text=True, timeout=timeout)

    def json(self, *args: str, expect: int = 0):
        done = self.run(*args, "--json")
        assert done.returncode == expect, (args, done.returncode, done.stderr)
        return json.loads(done.stdout)

    def index(self, *args: str) -> dict:
        return self.json("index", *args)

    def cache_entries(self) -> set:
        return set(os.listdir(self.cache_dir)) if self.cache_dir.exists() else set()


@pytest.fixture
def cli_repo(tmp_path):
    assert VELTRA.exists(), f"{VELTRA} is missing: run scripts/setup.sh"
    cache_dir = tmp_path / "cache"

    def make(files: Optional[dict] = None, name: Optional[str] = None) -> CliRepo:
        root = tmp_path / (name or f"vcli_{uuid.uuid4().hex[:10]}")
        root.mkdir()
        return CliRepo(root, cache_dir).write(files or {})

    return make


def run_on_terminal(argv, cwd, env, watch=None, timeout=300):
    """Runs a command with a pseudo-terminal as stdin, stdout and stderr and returns (exit code, output).
    `watch(child, output)` is called with the output so far whenever more arrives."""
    import fcntl
    import select
    import struct
    import termios

    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 160, 0, 0))
    child = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)
    output = ""
    try:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal closes once the child has exited
                    break
                if not chunk:
                    break
                output += chunk.decode("utf-8", "replace")
                if watch is not None:
                    watch(child, output)
            elif child.poll() is not None:
                break
        else:
            child.kill()
        code = child.wait(timeout=30)
    finally:
        os.close(master)
    return code, output
