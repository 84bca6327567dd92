"""Oracle test on real code: the Function, Method and Class nodes of an indexed copy of this
interpreter's standard library against what Python's own `ast` finds in the same files.

The expectation follows the index's rules: every def, async def and class is a definition whose
qualified name joins the enclosing definitions' names with "."; a function is a Method when the
innermost enclosing definition's name is that of a class recorded earlier in the same file; lines
run from the def/class keyword to the end of the body; a name defined twice keeps the later one.
"""
import ast
import os
import shutil
import sysconfig
from pathlib import Path

import veltra_py
from index_db import StoredGraph
from index_repos import CACHE_DIR

STDLIB = Path(sysconfig.get_paths()["stdlib"])
SKIPPED_DIRECTORIES = {"site-packages", "__pycache__"}


def copy_stdlib_sources(destination: Path) -> list:
    """Copies every UTF-8 .py file; returns the relative paths of those left out as not UTF-8."""
    not_utf8 = []
    for directory, subdirectories, files in os.walk(STDLIB):
        subdirectories[:] = sorted(d for d in subdirectories if d not in SKIPPED_DIRECTORIES)
        relative = Path(directory).relative_to(STDLIB)
        for name in files:
            if not name.endswith(".py"):
                continue
            data = (Path(directory) / name).read_bytes()
            try:
                data.decode("utf-8")
            except UnicodeDecodeError:
                not_utf8.append(str(relative / name))
                continue
            (destination / relative).mkdir(parents=True, exist_ok=True)
            (destination / relative / name).write_bytes(data)
    return not_utf8


def ast_definitions(tree: ast.Module, prefix: str) -> dict:
    """qualified name -> (label, line_start, line_end), in the walk order of the index."""
    definitions = {}
    class_names = set()
    pending = [(tree, ())]
    while pending:
        node, scopes = pending.pop()
        inner_scopes = scopes
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            if isinstance(node, ast.ClassDef):
                label = "Class"
                class_names.add(node.name)
            else:
                label = "Method" if scopes and scopes[-1] in class_names else "Function"
            definitions[prefix + ".".join(scopes + (node.name,))] = (label, node.lineno, node.end_lineno)
            inner_scopes = scopes + (node.name,)
        pending.extend((child, inner_scopes) for child in reversed(list(ast.iter_child_nodes(node))))
    return definitions


def explain(source: str, expected: dict, actual: dict) -> str:
    missing = sorted(set(expected) - set(actual))
    extra = sorted(set(actual) - set(expected))
    changed = sorted(qn for qn in set(expected) & set(actual) if expected[qn] != actual[qn])
    parts = []
    if missing:
        parts.append(f"missing {missing[:3]}")
    if extra:
        parts.append(f"unexpected {extra[:3]}")
    for qn in changed[:3]:
        parts.append(f"{qn}: ast {expected[qn]} index {actual[qn]}")
    return "; ".join(parts)


def test_definitions_match_python_ast_on_the_standard_library(tmp_path):
    root = tmp_path / "vtpipe_stdlib_oracle"
    root.mkdir()
    not_utf8 = copy_stdlib_sources(root)
    db_path = CACHE_DIR / f"{root.name}.db"
    try:
        veltra_py.index_repository(str(root))
        graph = StoredGraph(str(db_path))
    finally:
        db_path.unlink(missing_ok=True)

    indexed = {}
    for node in graph.by_id.values():
        if node.label in ("Function", "Method", "Class"):
            indexed.setdefault(node.file_path, {})[node.qualified_name] = (node.label, node.line_start,
                                                                             node.line_end)
    files = sorted(n.file_path[len(str(root)) + 1:] for n in graph.by_id.values() if n.label == "File")
    assert len(files) > 500

    compared, syntax_errors, differing = 0, [], {}
    for rel_path in files:
        source = (root / rel_path).read_text(encoding="utf-8")
        try:
            tree = ast.parse(source)
        except (SyntaxError, ValueError):
            syntax_errors.append(rel_path)
            continue
        compared += 1
        expected = ast_definitions(tree, f"{root.name}::{rel_path}::")
        actual = indexed.get(rel_path, {})
        if expected != actual:
            differing[rel_path] = explain(source, expected, actual)

    print(f"\ncompared {compared} files; {len(syntax_errors)} with syntax errors; "
          f"{len(not_utf8)} not UTF-8: {not_utf8}")
    assert not differing, "\n".join(f"{path}: {why}" for path, why in sorted(differing.items()))
