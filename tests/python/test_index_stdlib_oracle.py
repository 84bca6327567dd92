"""Oracle test on real code: the Function, Method and Class nodes of an indexed copy of this
interpreter's standard library against what Python's own `ast` finds in the same files.

The expectation follows the index's rules: every def, async def and class is a definition whose
qualified name joins the enclosing definitions' names with "."; a function is a Method when the
innermost enclosing definition's name is that of a class recorded earlier in the same file; lines
run from the def/class keyword to the end of the body; a name defined twice keeps the later one.
"""
import ast
import os
import pickle
import shutil
import sysconfig
import warnings
from pathlib import Path

import veltra_py
from support import CACHE_DIR, StoredGraph

STDLIB = Path(sysconfig.get_paths()["stdlib"])
# Files whose definitions the parser cannot see as Python does, and why.
PARSER_LIMITS = {
    "test/test_compile.py": "an expression in parentheses continued on a line indented less than its "
                            "statement (test_weird_attribute_position_regressions) ends the enclosing "
                            "blocks for the parser, so the definitions after it lose their class",
}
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


def is_comment_or_blank(line: str) -> bool:
    stripped = line.strip()
    return not stripped or stripped.startswith("#")


def comments_after(lines: list, expected: tuple, actual: tuple) -> bool:
    """True when the two differ only in that the index's end also covers the comment and blank
    lines that follow the body's last statement (the parser keeps them inside the block)."""
    (label, start, end), (actual_label, actual_start, actual_end) = expected, actual
    return ((label, start) == (actual_label, actual_start) and end < actual_end
            and all(is_comment_or_blank(line) for line in lines[end:actual_end]))


def explain(expected: dict, actual: dict) -> str:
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


def expected_definitions(root: Path, rel_paths: list) -> dict:
    """rel_path -> the definitions ast finds, or None for a file with syntax errors."""
    expected = {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for rel_path in rel_paths:
            try:
                tree = ast.parse((root / rel_path).read_text(encoding="utf-8"))
            except (SyntaxError, ValueError):
                expected[rel_path] = None
                continue
            expected[rel_path] = ast_definitions(tree, f"{root.name}::{rel_path}::")
    return expected


def start_ast_workers(root: Path, rel_paths: list, results: Path) -> list:
    """Forks one process per CPU to run ast over its share of the files while the index runs (the
    index keeps the interpreter lock, so threads could not); each leaves a pickle in `results`."""
    children = []
    count = os.cpu_count() or 1
    for worker in range(count):
        child = os.fork()
        if child == 0:
            status = 1
            try:
                with open(results / f"{worker}.pickle", "wb") as out:
                    pickle.dump(expected_definitions(root, rel_paths[worker::count]), out)
                status = 0
            finally:
                os._exit(status)
        children.append(child)
    return children


def collect_ast_workers(children: list, results: Path) -> dict:
    expected = {}
    for worker, child in enumerate(children):
        _, status = os.waitpid(child, 0)
        assert os.waitstatus_to_exitcode(status) == 0
        with open(results / f"{worker}.pickle", "rb") as data:
            expected.update(pickle.load(data))
    return expected


def test_definitions_match_python_ast_on_the_standard_library(tmp_path):
    root = tmp_path / "vtpipe_stdlib_oracle"
    root.mkdir()
    not_utf8 = copy_stdlib_sources(root)
    results = tmp_path / "ast"
    results.mkdir()
    children = start_ast_workers(root, sorted(str(p.relative_to(root)) for p in root.rglob("*.py")), results)
    db_path = CACHE_DIR / f"{root.name}.db"
    try:
        veltra_py.index_repository(str(root))
        graph = StoredGraph(str(db_path), with_edges=False)
    finally:
        db_path.unlink(missing_ok=True)
        expected_by_file = collect_ast_workers(children, results)

    indexed = {}
    for node in graph.by_id.values():
        if node.label in ("Function", "Method", "Class"):
            indexed.setdefault(node.file_path, {})[node.qualified_name] = (node.label, node.line_start,
                                                                             node.line_end)
    files = sorted(n.file_path[len(str(root)) + 1:] for n in graph.by_id.values() if n.label == "File")
    assert len(files) > 500

    compared, trailing_comments, syntax_errors, differing = 0, 0, [], {}
    for rel_path in files:
        expected = expected_by_file[rel_path]
        if expected is None:
            syntax_errors.append(rel_path)
            continue
        compared += 1
        actual = indexed.get(rel_path, {})
        if expected == actual:
            continue
        lines = (root / rel_path).read_text(encoding="utf-8").splitlines()
        for qn in set(expected) & set(actual):
            if comments_after(lines, expected[qn], actual[qn]):
                trailing_comments += 1
                expected[qn] = actual[qn]
        if expected != actual:
            differing[rel_path] = explain(expected, actual)
    for rel_path in sorted(set(differing) & set(PARSER_LIMITS)):
        print(f"{rel_path} differs as expected: {PARSER_LIMITS[rel_path]}; {differing.pop(rel_path)}")

    print(f"\ncompared {compared} files ({trailing_comments} definitions end on trailing comments); "
          f"{len(syntax_errors)} with syntax errors; "
          f"{len(not_utf8)} not UTF-8: {not_utf8}")
    assert not differing, "\n".join(f"{path}: {why}" for path, why in sorted(differing.items()))
