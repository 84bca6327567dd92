"""`veltra index` with the extraction cache: the counts it prints, --rebuild, and --watch."""
import os
import queue
import signal
import subprocess
import threading
import time

from cli_support import VELTRA, cli_repo  # noqa: F401  (fixture)

FILES = {
    "app/models.py": "class User:\n    def save(self):\n        return 1\n",
    "app/views.py": "from app.models import User\n\n\ndef create():\n    User().save()\n",
    "web/main.ts": "export function main(): number { return 1; }\n",
}


def settled(repo):
    # Files written in the last few milliseconds are parsed again on the next run.
    time.sleep(0.05)
    return repo


def test_index_prints_parsed_and_reused_counts_and_rebuild_parses_everything(cli_repo):
    repo = settled(cli_repo(FILES))
    first = repo.run("index")
    assert first.returncode == 0, first.stderr
    assert first.stdout.splitlines()[0].endswith("; 3 parsed, 0 reused")
    again = repo.index()
    assert (again["parsed"], again["reused"]) == (0, 3)
    assert (repo.index("--rebuild")["parsed"], repo.index()["reused"]) == (3, 3)


def lines_of(process):
    lines = queue.Queue()

    def pump():
        for line in process.stdout:
            lines.put(line)

    threading.Thread(target=pump, daemon=True).start()
    return lines


def next_headline(lines, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            break
        if line.startswith("indexed "):
            return line.rstrip("\n")
    raise AssertionError(f"no index reported: {lines.queue}")


def test_watch_indexes_again_on_every_change_even_within_the_same_second_and_is_quiet_otherwise(cli_repo):
    repo = settled(cli_repo(FILES))
    process = subprocess.Popen([str(VELTRA), "index", "--watch"], cwd=repo.root, env=repo.env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        lines = lines_of(process)
        assert next_headline(lines).endswith("; 3 parsed, 0 reused")

        # Same size, modification time put back: only the key's status-change time differs.
        path = repo.root / "app/models.py"
        before = path.stat()
        path.write_text(FILES["app/models.py"].replace("return 1", "return 2"))
        os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
        assert next_headline(lines).endswith("; 1 parsed, 2 reused")

        (repo.root / "web/extra.ts").write_text("export const x = 1;\n")
        assert next_headline(lines).endswith("; 1 parsed, 3 reused")

        (repo.root / "app/views.py").unlink()
        assert next_headline(lines).endswith("; 0 parsed, 3 reused")

        time.sleep(2)
        later = [lines.get() for _ in range(lines.qsize())]
        assert not [line for line in later if not line.startswith("edges: ")], "printed without a change"
    finally:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=30)
        finally:
            process.kill()
    assert process.returncode == 130, process.stderr.read()
