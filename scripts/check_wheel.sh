#!/usr/bin/env bash
# `pip install .` into a fresh virtual environment gives an importable module with its stubs.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=$(mktemp -d)
trap 'rm -rf "$venv"' EXIT
python3 -m venv "$venv"
"$venv/bin/python" -m pip install -q --disable-pip-version-check .
cd /
"$venv/bin/python" -c '
import pathlib, sysconfig, veltra_py
stub = pathlib.Path(sysconfig.get_paths()["platlib"]) / "veltra_py-stubs" / "__init__.pyi"
assert stub.is_file(), stub
print("wheel: veltra_py", veltra_py.__version__, "installed with its stubs")
'
