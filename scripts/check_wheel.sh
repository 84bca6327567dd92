#!/usr/bin/env bash
# `pip install .` into a fresh virtual environment gives the distribution veltra: the module veltra_py
# with its stubs, the package veltra with its native engine (sharing one core library with
# veltra_py) and the `veltra` command.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=$(mktemp -d)
trap 'rm -rf "$venv"' EXIT
python3 -m venv "$venv"
"$venv/bin/python" -m pip install -q --disable-pip-version-check .
cd /
"$venv/bin/python" -c '
import importlib.metadata, pathlib, sysconfig, veltra_py, veltra, veltra._engine
platlib = pathlib.Path(sysconfig.get_paths()["platlib"])
stub = platlib / "veltra_py-stubs" / "__init__.pyi"
assert stub.is_file(), stub
assert (platlib / "veltra" / "libveltra_core.so").is_file()
assert (platlib / "veltra" / "py.typed").is_file()
assert veltra.__version__ == veltra_py.__version__, veltra.__version__
assert importlib.metadata.version("veltra") == veltra_py.__version__, importlib.metadata.version("veltra")
print("wheel: veltra", veltra.__version__, "installed with veltra_py, its stubs and the engine")
'
test -x "$venv/bin/veltra"
if [ -f "$OLDPWD/python/veltra/cli.py" ]; then
  "$venv/bin/veltra" --version
  "$venv/bin/python" -m veltra --version
fi
