"""index_repository through `veltra mcp` on a generated repository of a few thousand files: progress
notifications, queries answered from the previous database while an index runs, and a client's cancel
that stops the engine itself."""
import hashlib
import json
import time
import uuid
from pathlib import Path

import anyio
import pytest
import veltra_py

from support import write_tree

pytest.importorskip("mcp")

from mcp_support import call, connect  # noqa: E402

FILES = 3000
SAME_NAMED = 1400  # 979,300 look-alike pairs: within the similarity pass's budget


def generated_sources(files: int) -> dict:
    sources = {}
    for i in range(files):
        head = f"from pkg{(i - 1) // 100}.mod{i - 1} import f{i - 1}\n\n\n" if i else ""
        body = f"f{i - 1}(x) + 1" if i else "x"
        sources[f"pkg{i // 100}/mod{i}.py"] = (
            f"{head}def f{i}(x):\n    return {body}\n\n\n"
            f"class C{i}:\n    def m(self, y):\n        return f{i}(y) * 2\n\n    def n(self):\n"
            f"        return self.m({i})\n")
        if i < SAME_NAMED:
            # One name shared across many files: the similarity pass and the write then take long enough
            # after the parse for a cancel to land in the run on a fast machine too.
            sources[f"pkg{i // 100}/mod{i}.py"] += "\n\ndef handle():\n    pass\n"
    return sources


def digest(path: str) -> str:
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


@pytest.fixture(scope="module")
def generated(tmp_path_factory):
    base = tmp_path_factory.mktemp("mcp_index")
    repo = write_tree(base / f"vmcpgen_{uuid.uuid4().hex[:8]}", generated_sources(FILES))
    return repo, base / "cache"


def test_progress_queries_during_an_index_and_cancel(generated):
    repo, cache_dir = generated
    db = str(cache_dir / f"{repo.name}.db")
    first_progress = []

    async def first_index(client):
        async def on_progress(progress, total, message):
            first_progress.append((progress, total, message))

        started = time.monotonic()
        answer = await call(client, "index_repository", {"path": str(repo)}, progress_callback=on_progress)
        return answer, time.monotonic() - started

    async def cancelled_index(client):
        parsing = anyio.Event()
        seen = []

        async def on_progress(progress, total, message):
            seen.append(message)
            if message.startswith("parse"):
                parsing.set()

        scope = anyio.CancelScope()
        outcome = {}

        async def index():
            with scope:
                outcome["answer"] = await client.call_tool("index_repository", {"path": str(repo)},
                                                           progress_callback=on_progress)

        async with anyio.create_task_group() as group:
            group.start_soon(index)
            with anyio.fail_after(120):
                await parsing.wait()
            # The running index does not hold the queries up: they read the previous database.
            during = await call(client, "search_nodes", {"repo": str(repo), "query": "f2999", "limit": 5})
            scope.cancel()
        return outcome, seen, during

    async def session():
        async with connect(cache_dir) as client:
            answer, seconds = await first_index(client)
            before = digest(db)
            # A finished run would now write another graph.
            (repo / "pkg0/extra.py").write_text("def extra():\n    return 1\n")
            outcome, seen, during = await cancelled_index(client)
            staged_gone = False
            with anyio.fail_after(30):
                while not staged_gone:
                    staged_gone = not list(cache_dir.glob("*.partial"))
                    await anyio.sleep(0.05)
            # Long enough for a run that went on behind the cancel to have replaced the database.
            await anyio.sleep(min(seconds * 1.5, 20))
            after_cancel = digest(db)
            again_progress = []

            async def on_progress(progress, total, message):
                again_progress.append(message)

            again = await call(client, "index_repository", {"path": str(repo)}, progress_callback=on_progress)
            return answer, before, outcome, seen, during, after_cancel, again, again_progress

    answer, before, outcome, seen, during, after_cancel, again, again_progress = anyio.run(session)

    status = json.loads(veltra_py.index_status(db))
    assert answer["node_count"] > 4 * FILES and answer["project_name"] == repo.name
    values = [progress for progress, _, _ in first_progress]
    assert len(first_progress) >= 3, first_progress
    assert values == sorted(values) and values[-1] == 100.0
    assert all(total == 100.0 for _, total, _ in first_progress)
    assert any(message.startswith("parse ") for _, _, message in first_progress)

    assert "answer" not in outcome, "the cancelled call did not answer"
    assert any(message.startswith("parse") for message in seen)
    assert [node["name"] for node in during["items"]] == ["f2999"]
    assert after_cancel == before, "the cancelled run left the previous database as it was"

    assert again["node_count"] == status["node_count"] == answer["node_count"] + 2
    assert again_progress and not list(Path(cache_dir).glob("*.partial"))
