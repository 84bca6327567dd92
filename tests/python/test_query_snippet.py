"""get_snippet through the module: context clamping, line endings, File nodes, languages and errors."""

import json

import pytest
import veltra_py

from support import ALL, all_nodes

FILES = {
    "hundred.py": "".join(f"x{n} = {n}\n" for n in range(1, 10)) + "def mid():\n    a = 1\n    return a\n"
    + "".join(f"y{n} = {n}\n" for n in range(13, 101)),
    "crlf.ts": "const a = 1;\r\nexport function f(): number {\r\n  return a;\r\n}\r\nconst b = 2;\r\n",
    "tail.js": "const a = 1;\nfunction last() {\n  return a;\n}",
    "view.tsx": "export function View() {\n  return 1;\n}\n",
    "shrinks.py": "def first():\n    pass\n\n\n\n\ndef later():\n    pass\n",
}


@pytest.fixture(scope="module")
def indexed(module_indexer):
    repo, db = module_indexer(FILES)
    return repo, db, {node["name"]: node for node in all_nodes(db) if node["label"] != "File"}, \
        {node["name"]: node for node in all_nodes(db) if node["label"] == "File"}


def snippet(db, qualified_name, repo, context=None):
    return json.loads(veltra_py.get_snippet(db, qualified_name, str(repo), context))


@pytest.mark.parametrize("name, context, line_start, line_end, content, language", [
    ("mid", None, 7, 15, "x7 = 7\nx8 = 8\nx9 = 9\ndef mid():\n    a = 1\n    return a\ny13 = 13\ny14 = 14\ny15 = 15",
     "py"),
    ("mid", 0, 10, 12, "def mid():\n    a = 1\n    return a", "py"),
    ("mid", 9, 1, 21, None, "py"),
    ("f", 0, 2, 4, "export function f(): number {\n  return a;\n}", "ts"),
    ("f", 3, 1, 5, "const a = 1;\nexport function f(): number {\n  return a;\n}\nconst b = 2;", "ts"),
    ("last", 3, 1, 4, "const a = 1;\nfunction last() {\n  return a;\n}", "js"),
    ("last", ALL, 1, 4, "const a = 1;\nfunction last() {\n  return a;\n}", "js"),
    ("View", 1, 1, 3, "export function View() {\n  return 1;\n}", "tsx"),
])
def test_context_is_clamped_to_the_file(indexed, name, context, line_start, line_end, content, language):
    repo, db, definitions, _ = indexed
    node = definitions[name]
    found = snippet(db, node["qualified_name"], repo, context)
    assert found["qualified_name"] == node["qualified_name"]
    assert found["file_path"] == node["file_path"]
    assert (found["line_start"], found["line_end"], found["language"]) == (line_start, line_end, language)
    lines = FILES[node["file_path"]].replace("\r\n", "\n").split("\n")
    assert found["content"] == (content if content is not None else "\n".join(lines[line_start - 1:line_end]))
    assert list(found) == ["qualified_name", "file_path", "line_start", "line_end", "content", "language"]


def test_file_nodes_start_at_line_one(indexed):
    repo, db, _, files = indexed
    qualified_name = files["hundred.py"]["qualified_name"]
    empty = snippet(db, qualified_name, "/wherever", 0)  # the File node's path is absolute
    assert (empty["line_start"], empty["line_end"], empty["content"]) == (1, 0, "")
    two = snippet(db, qualified_name, "/wherever", 2)
    assert (two["line_start"], two["line_end"], two["content"]) == (1, 2, "x1 = 1\nx2 = 2")


def test_missing_nodes_folders_and_unreadable_files(indexed, tmp_path):
    repo, db, definitions, _ = indexed
    assert veltra_py.get_snippet(db, "no::such::node", str(repo)) == "null"
    project = next(node for node in all_nodes(db) if node["label"] == "Project")
    assert veltra_py.get_snippet(db, project["qualified_name"], str(repo)) == "null"
    with pytest.raises(RuntimeError, match=r"^IO error: No such file or directory \(os error 2\)$"):
        veltra_py.get_snippet(db, definitions["mid"]["qualified_name"], str(tmp_path / "wrong"))


def test_a_file_shortened_after_the_index_gives_an_empty_clamped_snippet(indexed):
    repo, db, definitions, _ = indexed
    later = definitions["later"]
    original = (repo / "shrinks.py").read_bytes()
    try:
        (repo / "shrinks.py").write_text("def first():\n    pass\n")
        found = snippet(db, later["qualified_name"], repo, 1)
        assert (found["line_start"], found["line_end"], found["content"]) == (3, 2, "")
    finally:
        (repo / "shrinks.py").write_bytes(original)
