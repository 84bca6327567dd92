"""_engine.search_code against `git grep -P` on the same files, with the enclosing function and the
order checked against the stored graph."""

import json
import subprocess

import pytest
import veltra._engine as engine

from support import SHOP, all_nodes, write_tree

FILES = dict(SHOP)
FILES.update({
    "app/long.py": "def long_line():\n    return '" + "é" * 400 + "'  # marker\n",
    "app/crlf.py": "def crlf():\r\n    return 1  # marker\r\n",
    "app/nested.py": """class Outer:
    def method(self):
        def inner():
            return "marker"
        return inner()


def top():
    return "marker"

marker = 1
""",
    "web/client.ts": "export class Client {\n  get(id: number) {\n    return fetch('/x' + id);  // marker\n  }\n}\n",
    "docs/notes.py": "# no definitions here: marker\nvalue = 'a.b(c)'\n",
    "last_line_without_newline.py": "x = 1\nmarker = 2",
})


@pytest.fixture(scope="module")
def repo(tmp_path_factory):
    base = tmp_path_factory.mktemp("search")
    root = base / "engsearch"
    write_tree(root, FILES)
    subprocess.run(["git", "init", "-q", str(root)], check=True)
    subprocess.run(["git", "-C", str(root), "add", "-A"], check=True)
    json.loads(engine.index(str(root), cache_dir=str(base / "cache")))
    return root, str(base / "cache" / "engsearch.db")


def git_grep(root, pattern, *options, pathspecs=()):
    """{(path, line, content)} of `git grep` over the working tree."""
    completed = subprocess.run(["git", "-C", str(root), "grep", "-n", "-I", "--no-color", "-z", *options, "-e", pattern,
                                "--", *pathspecs], capture_output=True)
    assert completed.returncode in (0, 1), completed.stderr
    found = set()
    for record in completed.stdout.split(b"\n"):
        if not record:
            continue
        path, line, content = record.split(b"\0", 2)
        content = content.removesuffix(b"\r")[:500]
        found.add((path.decode(), int(line), content.decode("utf-8", "ignore")))
    return found


def search(db, root, pattern, **options):
    return json.loads(engine.search_code(db, str(root), pattern, **options))


PATTERNS = [
    (r"def [a-z_0-9]+\(", ()),
    (r"^class ", ()),
    (r"marker$", ()),
    (r"\d{2,}", ()),
    (r"return (get_user|persist)\b", ()),
    (r"\bself\.\w+", ()),
    (r"[A-Z][a-z]+[A-Z]\w*", ()),
    (r"^\s*$", ()),
    (r"^$", ()),
    (r"x*", ()),
    (r"USER", ("-i",)),
    (r"a.b(c)", ("-F",)),
    (r"fetch\(['\"]", ()),
    (r"(?i)main", ()),
]


@pytest.mark.parametrize("pattern, options", PATTERNS)
def test_matches_equal_git_grep(repo, pattern, options):
    root, db = repo
    matches = search(db, root, pattern, ignore_case="-i" in options, literal="-F" in options)
    ours = {(m["file_path"], m["line"], m["content"]) for m in matches}
    assert len(ours) == len(matches)  # one match per line
    perl = () if "-F" in options else ("-P",)
    assert ours == git_grep(root, pattern, *perl, *options)
    assert ours, pattern


@pytest.mark.parametrize("globs, pathspecs", [
    (["*.py"], ["*.py"]),
    (["*.ts", "*.js"], ["*.ts", "*.js"]),
    (["!tests"], [".", ":(exclude)tests"]),
    (["app/*.py"], [":(glob)app/*.py"]),
    (["/app"], ["app"]),
    (["app", "!*users*"], ["app", ":(exclude)*users*"]),
])
def test_globs_narrow_the_files_as_pathspecs_do(repo, globs, pathspecs):
    root, db = repo
    ours = {(m["file_path"], m["line"], m["content"]) for m in search(db, root, "return", globs=globs)}
    assert ours == git_grep(root, "return", "-P", pathspecs=pathspecs)
    assert ours


def test_enclosing_function_order_and_score_follow_the_graph(repo):
    root, db = repo
    matches = search(db, root, r"marker|def |return")
    definitions = [n for n in all_nodes(db) if n["file_path"] and n["line_start"] > 0]
    for match in matches:
        here = [n for n in definitions if n["file_path"] == match["file_path"]
                and n["line_start"] <= match["line"] <= n["line_end"]]
        functions = [n for n in here if n["label"] in ("Function", "Method")]
        innermost = max(functions, key=lambda n: (n["line_start"], -n["line_end"], n["qualified_name"]),
                        default=None)
        assert match["enclosing_function"] == (innermost and innermost["qualified_name"]), match
        if any(n["line_start"] == match["line"] for n in here):
            assert match["score"] == 1.0, match
        else:
            assert match["score"] == (0.5 if here else 0.25), match
    assert matches == sorted(matches, key=lambda m: (-m["score"], m["file_path"].encode(), m["line"]))
    assert {m["score"] for m in matches} == {1.0, 0.5, 0.25}
    inner = next(m for m in matches if m["file_path"] == "app/nested.py" and m["line"] == 4)
    assert inner["enclosing_function"] == "engsearch::app/nested.py::Outer.method.inner"


def test_limit_keeps_the_best(repo):
    root, db = repo
    every = search(db, root, "return")
    assert search(db, root, "return", limit=5) == every[:5]
    assert search(db, root, "return", limit=0) == []


def test_long_lines_are_cut_at_a_character_boundary(repo):
    root, db = repo
    (match,) = search(db, root, "return '", globs=["long.py"])
    assert len(match["content"].encode()) <= 500 and len(match["content"].encode()) >= 499
    assert match["content"].startswith("    return 'éé")


def test_files_read_now_and_vanished_files(repo, tmp_path):
    root, db = repo
    assert search(db, root, "marker", globs=["notes.py"])[0]["line"] == 1
    notes = root / "docs" / "notes.py"
    saved = notes.read_bytes()
    try:
        notes.write_text("\n\nmarker\n")
        assert [m["line"] for m in search(db, root, "marker", globs=["notes.py"])] == [3]
        notes.unlink()
        assert search(db, root, "marker", globs=["notes.py"]) == []
        notes.write_bytes(b"marker \xff\n")
        assert search(db, root, "marker", globs=["notes.py"])[0]["content"] == "marker \ufffd"
    finally:
        notes.write_bytes(saved)
    assert search(db, tmp_path, "marker") == []  # another repository path: nothing of it indexed


@pytest.mark.parametrize("pattern, message", [("(", "missing ): ("), ("a{2,1}", "invalid repetition size: {2,1}"),
                                             ("(?<=a)b", "invalid perl operator: (?<")])
def test_invalid_patterns_raise_value_error(repo, pattern, message):
    root, db = repo
    with pytest.raises(ValueError) as raised:
        engine.search_code(db, str(root), pattern)
    assert str(raised.value) == message
    literal = {(m["file_path"], m["line"], m["content"]) for m in search(db, root, pattern, literal=True)}
    assert literal == git_grep(root, pattern, "-F")


def test_unicode_classes_as_in_name_patterns(repo):
    root, db = repo
    lines = {m["line"] for m in search(db, root, r"def \w+\(\):$", globs=["app/gr*.py"])}
    assert lines == {1, 5}  # größe and v٣ are words
