"""Ctrl-C during `veltra index` of a large generated repository, once in each long phase: the command
exits with 130 within 5 s, the previous database is left exactly as it was, and no staged file stays
behind."""
import os
import re
import signal
import sqlite3
import time

import pytest

from cli_support import VELTRA, CliRepo, run_on_terminal, strip_ansi

TABLES = ("nodes", "node_by_id", "nodes_by_label", "nodes_by_file", "edges", "edges_by_source", "edges_by_target",
          "file_hashes", "projects")


def generate(root, files, functions):
    """Modules of functions that call their neighbours and the next module's functions; every other
    module also defines `run`, so the similarity pass has work to do."""
    for f in range(files):
        folder = root / f"pkg{f % 40}"
        folder.mkdir(parents=True, exist_ok=True)
        nxt = (f + 1) % files
        lines = [f"from pkg{nxt % 40}.mod{nxt} import " + ", ".join(f"func{nxt}_{k}" for k in range(functions)) + "\n"]
        for k in range(functions):
            lines.append(f"def func{f}_{k}(x):\n    y = func{f}_{(k + 1) % functions}(x)\n"
                         f"    return run(y) + func{nxt}_{k}(x)\n\n\n")
        if f % 2 == 0:
            lines.append("def run(v):\n    return v\n\n\n")
        lines.append(f"class Model{f}:\n    def save{f}(self):\n        return func{f}_0(1)\n")
        (folder / f"mod{f}.py").write_text("".join(lines))


def tables(db_path):
    connection = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
    try:
        return {table: connection.execute(f"SELECT key, value FROM {table} ORDER BY key").fetchall()
                for table in TABLES}
    finally:
        connection.close()


PHASE_LINE = re.compile(r"(?:^|[\r\n])(discover|parse|resolve|enrich|write) ")


def interrupt_during(repo, phase):
    """Runs `veltra index` on a terminal and sends SIGINT as soon as `phase` is drawn; returns (exit code,
    seconds from the signal to the exit or None when it was never sent, the last phase drawn, output)."""
    sent = []

    def watch(child, output):
        drawn = PHASE_LINE.findall(strip_ansi(output))
        if not sent and drawn and drawn[-1] == phase:
            child.send_signal(signal.SIGINT)
            sent.append(time.monotonic())

    code, output = run_on_terminal([str(VELTRA), "index"], repo.root, repo.env(), watch)
    latency = time.monotonic() - sent[0] if sent else None
    drawn = PHASE_LINE.findall(strip_ansi(output))
    return code, latency, (drawn[-1] if drawn else None), strip_ansi(output)


@pytest.mark.parametrize("phase", ["parse", "enrich", "write"])
def test_sigint_leaves_the_previous_database(phase, big_repo):
    repo, before = big_repo
    # The enrichment phase is short: when the signal lands only after it ended, the run is cancelled in
    # the next phase, which must hold all the same; try again to catch the one asked for.
    for attempt in range(3):
        code, latency, last_phase, output = interrupt_during(repo, phase)
        assert latency is not None, output[-2000:]
        assert code == 130, output[-2000:]
        assert latency < 5, latency
        assert output.rstrip().endswith("veltra: interrupted")
        assert tables(repo.db_path) == before
        assert repo.cache_entries() == {f"{repo.name}.db"}
        if last_phase == phase:
            break
    assert last_phase == phase, output[-2000:]
    print(f"\ncancel latency during {phase}: {latency * 1000:.0f} ms (attempt {attempt + 1})")


@pytest.fixture(scope="module")
def big_repo(tmp_path_factory):
    base = tmp_path_factory.mktemp("cancel")
    repo = CliRepo(base / "vcli_big_repo", base / "cache")
    generate(repo.root, files=int(os.environ.get("VELTRA_CANCEL_FILES", "1200")), functions=20)
    done = repo.run("index")
    assert done.returncode == 0, done.stderr
    # A file added after the index: a run that finished would change the database.
    (repo.root / "late.py").write_text("def late():\n    return 1\n")
    return repo, tables(repo.db_path)
