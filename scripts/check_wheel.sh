#!/usr/bin/env bash
# `pip install .` into a fresh virtual environment gives an importable module with its stubs and the
# version of the CMake project.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=$(mktemp -d)
trap 'rm -rf "$venv"' EXIT
python3 -m venv "$venv"
"$venv/bin/python" -m pip install -q --disable-pip-version-check \
  --config-settings=cmake.define.VELTRA_WERROR=ON .
cd /
"$venv/bin/python" -c '
import importlib.metadata, pathlib, sysconfig, veltra_py
stub = pathlib.Path(sysconfig.get_paths()["platlib"]) / "veltra_py-stubs" / "__init__.pyi"
assert stub.is_file(), stub
assert importlib.metadata.version("veltra_py") == veltra_py.__version__, importlib.metadata.version("veltra_py")
print("wheel: veltra_py", veltra_py.__version__, "installed with its stubs")
'
