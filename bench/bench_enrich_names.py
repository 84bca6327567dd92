"""Writes the functions and methods of Python source trees as a table for bench_enrich.

Each line: label, file path, qualified name, name (tab-separated). A def directly inside a class is a
Method, every other def a Function; nested defs are qualified by their enclosing definitions, as the
index qualifies them. Files that do not parse are skipped.

usage: python bench/bench_enrich_names.py OUT.tsv [ROOT ...]
       (default roots: this interpreter's standard library and site-packages)
"""

import ast
import os
import sys
import sysconfig


def definitions(tree):
    stack = [(tree, [], False)]
    while stack:
        node, scopes, in_class = stack.pop()
        for child in reversed(list(ast.iter_child_nodes(node))):
            if isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef)):
                yield ("Method" if in_class else "Function"), scopes + [child.name], child.name
                stack.append((child, scopes + [child.name], False))
            elif isinstance(child, ast.ClassDef):
                stack.append((child, scopes + [child.name], True))
            else:
                stack.append((child, scopes, in_class))


def main():
    out_path = sys.argv[1]
    roots = sys.argv[2:] or sorted({sysconfig.get_paths()["stdlib"], sysconfig.get_paths()["purelib"]})
    files = rows = 0
    with open(out_path, "w", encoding="utf-8") as out:
        for root in roots:
            label = os.path.basename(root.rstrip("/"))
            for directory, subdirectories, names in os.walk(root):
                subdirectories.sort()
                for name in sorted(names):
                    if not name.endswith(".py"):
                        continue
                    path = os.path.join(directory, name)
                    try:
                        with open(path, "rb") as source:
                            tree = ast.parse(source.read())
                    except (SyntaxError, ValueError, OSError):
                        continue
                    rel_path = label + "/" + os.path.relpath(path, root).replace(os.sep, "/")
                    files += 1
                    for kind, scopes, def_name in definitions(tree):
                        out.write(f"{kind}\t{rel_path}\t{'.'.join(scopes)}\t{def_name}\n")
                        rows += 1
    print(f"{files} files, {rows} definitions -> {out_path}", file=sys.stderr)


if __name__ == "__main__":
    main()
