"""`veltra view`: the page of a repository made here, opened in headless Chromium over the DevTools
protocol; what it draws is checked against the database."""
import os
import subprocess
import sys

import pytest

import veltra
from devtools import Browser, chromium_path, colour_counts
from graph_oracle import REPO_FILES, StoredGraph
from support import write_tree

CALL_TYPES = ("CALLS", "HANDLES")


def run_veltra(*args, cwd):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(sys.path)
    return subprocess.run([sys.executable, "-m", "veltra", *args], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=300)


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    root = write_tree(tmp_path_factory.mktemp("repos") / "viewrepo", REPO_FILES)
    cache_dir = tmp_path_factory.mktemp("cache")
    project = veltra.Project(root, cache_dir=cache_dir)
    project.index()
    out = tmp_path_factory.mktemp("out")
    done = run_veltra("--cache-dir", str(cache_dir), "view", cwd=root)
    assert done.returncode == 0, done.stderr
    default = root / "viewrepo.html"
    assert default.is_file()
    written = out / "page.html"
    done = run_veltra("--cache-dir", str(cache_dir), "-C", str(root), "view", "-o", str(written), cwd=out)
    assert done.returncode == 0, done.stderr
    assert written.read_bytes() == default.read_bytes()
    return project, StoredGraph(project.db_path), written


def not_blank(png):
    counts = colour_counts(png)
    total = sum(counts.values())
    assert len(counts) >= 40, f"only {len(counts)} colours"
    assert max(counts.values()) <= 0.95 * total


def test_page_is_self_contained(page):
    _, _, path = page
    text = path.read_text(encoding="utf-8")
    assert "default-src 'none'" in text
    for reference in ("src=\"http", "href=\"http", "src='http", "@import", "url(http"):
        assert reference not in text
    assert "Permission is hereby granted" in text  # the embedded libraries' licences


@pytest.mark.skipif(chromium_path() is None, reason="chromium is installed by scripts/setup.sh")
def test_page_draws_the_map_and_a_call_neighbourhood(page):
    project, graph, path = page
    files = graph.ids("File")
    call_links = {(source, target) for source, target, edge_type in graph.file_edges(["CALLS"])}
    with Browser() as browser:
        url = path.as_uri()
        browser.navigate(url)
        ready = browser.wait_for("window.veltraReady")
        assert ready == {"files": len(files), "edges": len(call_links)}
        assert len(call_links) >= 6
        not_blank(browser.screenshot(scale=0.25))

        # The search box: pick a function and see its callers and callees two calls out.
        name = "load_order"
        browser.evaluate("document.getElementById('search').focus()")
        browser.type_text(name)
        browser.press("Enter", "Enter", 13)
        focus = browser.wait_for("window.veltraFocus")
        start = graph.id_of(project.resolve(name))
        members = graph.reach(start, 2, CALL_TYPES, "out") | graph.reach(start, 2, CALL_TYPES, "in")
        assert focus == {"name": name, "where": "app/services.py:4", "nodes": len(members),
                         "edges": len(graph.edges_among(members, CALL_TYPES)), "hidden": 0}
        assert len(members) >= 6  # two callees, callers and their callers
        not_blank(browser.screenshot(scale=0.25))

        browser.pump(0.2)
        assert browser.console_errors() == []
        assert browser.requests() == [url]
