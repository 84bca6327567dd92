"""Stopping _engine.index: Ctrl-C (SIGINT) and progress callbacks that raise or answer False, in
each long phase of a generated repository. The previous database must stay byte for byte, no staged
file may remain, and the stop must come within a few seconds."""

import hashlib
import json
import os
import signal
import threading
import time

import pytest
import veltra
import veltra._engine as engine
import veltra_py

from test_engine import write_large_repo

LATENCY_LIMIT = 5.0  # seconds from the stop to the exception, however loaded the machine


@pytest.fixture(scope="module")
def indexed(tmp_path_factory):
    base = tmp_path_factory.mktemp("cancel")
    repo = write_large_repo(base / "engcancel", files=500, functions=25)
    cache = base / "cache"
    stamps = []
    json.loads(engine.index(str(repo), progress=lambda *report: stamps.append((time.monotonic(), report)),
                            cache_dir=str(cache)))
    db = cache / "engcancel.db"
    return repo, cache, db, hashlib.sha256(db.read_bytes()).hexdigest(), stamps


def assert_untouched(indexed):
    _, cache, db, digest, _ = indexed
    assert hashlib.sha256(db.read_bytes()).hexdigest() == digest
    assert sorted(path.name for path in cache.iterdir()) == ["engcancel.db", "engcancel.db.extractions"]


def interrupt_during(indexed, phase, delay, progress_given=True):
    """Runs an index that receives SIGINT `delay` seconds after `phase` is reported (after the start
    when no progress callback is given); returns the seconds from the signal to KeyboardInterrupt."""
    repo, cache, _, _, _ = indexed
    reached = threading.Event()
    sent = {}

    def progress(reported_phase, done, total):
        if reported_phase == phase:
            reached.set()

    def send():
        if not reached.wait(120):
            return
        time.sleep(delay)
        sent["at"] = time.monotonic()
        os.kill(os.getpid(), signal.SIGINT)

    if not progress_given:
        reached.set()
    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            engine.index(str(repo), progress=progress if progress_given else None, cache_dir=str(cache))
            time.sleep(10)  # a signal that arrived after the run still ends up here
    finally:
        reached.set()
        sender.join()
    assert "at" in sent
    return time.monotonic() - sent["at"]


@pytest.mark.parametrize("phase, delay", [("parse", 0.5), ("enrich", 0.05), ("write", 1.0)])
def test_sigint_stops_the_index_and_keeps_the_previous_database(indexed, phase, delay):
    latency = interrupt_during(indexed, phase, delay)
    print(f"SIGINT during {phase}: KeyboardInterrupt after {latency * 1000:.0f} ms")
    assert latency < LATENCY_LIMIT
    assert_untouched(indexed)


def test_sigint_without_a_progress_callback(indexed):
    latency = interrupt_during(indexed, None, 1.0, progress_given=False)
    print(f"SIGINT without progress: KeyboardInterrupt after {latency * 1000:.0f} ms")
    assert latency < LATENCY_LIMIT
    assert_untouched(indexed)


class Stop(Exception):
    pass


@pytest.mark.parametrize("phase", ["parse", "write"])
def test_callback_raising_or_answering_false_cancels(indexed, phase):
    repo, cache, _, _, _ = indexed

    def raising(reported_phase, done, total):
        if reported_phase == phase:
            raise Stop(phase)

    with pytest.raises(Stop, match=phase):
        engine.index(str(repo), progress=raising, cache_dir=str(cache))
    assert_untouched(indexed)

    calls_after_false = []

    def answering_false(reported_phase, done, total):
        if calls_after_false or reported_phase == phase:
            calls_after_false.append(reported_phase)
            return False
        return None

    with pytest.raises(veltra.Cancelled):
        engine.index(str(repo), progress=answering_false, cache_dir=str(cache))
    assert calls_after_false == [phase]
    assert_untouched(indexed)


def test_progress_is_reported_within_long_phases(indexed):
    stamps = indexed[4]
    reports = [report for _, report in stamps]
    assert any(phase == "parse" and 0 < done < total for phase, done, total in reports)
    assert ("parse", 500, 500) in reports and ("enrich", 3, 3) in reports
    assert sum(phase == "write" for phase, _, _ in reports) >= 2
    gaps = [later[0] - earlier[0] for earlier, later in zip(stamps, stamps[1:])]
    print(f"progress calls: {len(stamps)}, longest gap {max(gaps) * 1000:.0f} ms")


def longest_stall_during(call):
    """The longest time the calling thread went without running while `call` ran in another thread."""
    worker = threading.Thread(target=call)
    worker.start()
    longest, last = 0.0, time.monotonic()
    while worker.is_alive():
        now = time.monotonic()
        longest, last = max(longest, now - last), now
    worker.join()
    return longest


def test_queries_release_the_lock_while_veltra_py_holds_it(indexed):
    """The same query on a large database stalls other threads under veltra_py, not under _engine."""
    db = str(indexed[2])

    def query(module):
        return lambda: module.search_nodes(db, "", limit=4294967295, relationship="SIMILAR_TO")

    held = longest_stall_during(query(veltra_py))
    released = longest_stall_during(query(engine))
    print(f"longest stall of another thread: {held * 1000:.0f} ms under veltra_py, "
          f"{released * 1000:.0f} ms under _engine")
    if held < 0.2:
        pytest.skip("the query ran too fast to tell")
    assert released < held / 2
