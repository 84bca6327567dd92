#!/usr/bin/env python3
"""Fails on any #include that does not point strictly down the engine's layers.

Layers, lowest first; a file may include its own layer and any lower one, never a higher one and
never a sibling of its own rank:
  common <- model <- {store, extract} <- resolve <- graph <- enrich <- {index, query} <- module
Usage: check_layers.py [ROOT]   (ROOT defaults to the checkout holding this script)
"""
import re
import sys
from pathlib import Path

RANKS = {
    "common": 0,
    "model": 1,
    "store": 2,
    "extract": 2,
    "resolve": 3,
    "graph": 4,
    "enrich": 5,
    "index": 6,
    "query": 6,
    "module": 7,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of_file(root: Path, path: Path) -> str:
    relative = path.relative_to(root).parts
    return relative[1] if relative[0] == "src" else relative[0]


def layer_of_include(target: str, own_layer: str) -> str:
    first = target.split("/", 1)[0]
    # A bare name ("errors.h") is a header beside the including file.
    return first if "/" in target else own_layer


def violations(root: Path):
    sources = [p for p in (root / "src").rglob("*") if p.suffix in (".h", ".cc")]
    sources += [p for p in (root / "module").glob("*") if p.suffix in (".h", ".cc")]
    for path in sorted(sources):
        own = layer_of_file(root, path)
        text = path.read_text(encoding="utf-8")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            layer = layer_of_include(target, own)
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path.relative_to(root)}:{line}"
            if own not in RANKS:
                yield f"{where}: {own!r} is not a known layer"
            elif layer not in RANKS:
                yield f'{where}: includes "{target}" from no known layer'
            elif layer != own and RANKS[layer] >= RANKS[own]:
                kind = "a sibling" if RANKS[layer] == RANKS[own] else "a higher layer"
                yield f'{where}: {own} includes "{target}" from {kind} ({layer})'


def main() -> int:
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    found = list(violations(root))
    for message in found:
        print(message, file=sys.stderr)
    if found:
        print(f"check_layers: {len(found)} include(s) point the wrong way", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
