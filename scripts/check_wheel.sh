#!/usr/bin/env bash
# Packaging checks, each ending in a fresh virtual environment that has the distribution veltra: the
# module veltra_py with its stubs, the package veltra with its native engine (sharing one core
# library with veltra_py) and the `veltra` command, all with the version of the CMake project:
#   1. `pip install .` from this checkout (the build backend fetched as usual);
#   2. a source distribution built here, then its wheel built with no network at all (a network
#      namespace of its own): the sdist alone must carry every source the build compiles, so no npm
#      runs and nothing is downloaded.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_installed() {  # venv
  (cd / && "$1/bin/python" -c '
import importlib.metadata, pathlib, sysconfig, veltra_py, veltra, veltra._engine
platlib = pathlib.Path(sysconfig.get_paths()["platlib"])
stub = platlib / "veltra_py-stubs" / "__init__.pyi"
assert stub.is_file(), stub
assert (platlib / "veltra" / "libveltra_core.so").is_file()
assert (platlib / "veltra" / "py.typed").is_file()
assert veltra.__version__ == veltra_py.__version__, veltra.__version__
assert importlib.metadata.version("veltra") == veltra_py.__version__, importlib.metadata.version("veltra")
# The graph view finds its page, the drawing library and its licences inside the package.
from veltra import view
empty = {"nodes": [], "edges": []}
page = view.render_page(view.page_data("p", empty, empty, {}))
assert "cytoscape" in page and "Permission is hereby granted" in page, "graph view assets missing"
print("veltra", veltra.__version__, "installed with veltra_py, its stubs and the engine")
')
  test -x "$1/bin/veltra"
  if [ -f "$root/python/veltra/cli.py" ]; then
    (cd / && "$1/bin/veltra" --version && "$1/bin/python" -m veltra --version)
  fi
}

python3 -m venv "$work/venv"
# With the source folder as ccache's base, the offline build below finds these compilations.
CCACHE_BASEDIR="$root" "$work/venv/bin/python" -m pip install -q --disable-pip-version-check \
  --config-settings=cmake.define.VELTRA_WERROR=ON .
echo -n "wheel from the checkout: "
check_installed "$work/venv"

# The backend from the project's environment builds the sdist (the PEP 517 hook, as any frontend calls it).
"$root/.venv/bin/python" -c 'import sys; from scikit_build_core.build import build_sdist; build_sdist(sys.argv[1])' \
  "$work/sdist" >/dev/null
sdist=$(echo "$work"/sdist/*.tar.gz)
isolate=(unshare -n)
[ "$(id -u)" -eq 0 ] || isolate=(unshare -rn)
# pip unpacks the sdist under TMPDIR; ccache, given that as its base, finds earlier builds of it.
mkdir -p "$work/tmp"
"${isolate[@]}" env TMPDIR="$work/tmp" CCACHE_BASEDIR="$work/tmp" \
  "$root/.venv/bin/python" -m pip wheel -q --disable-pip-version-check --no-cache-dir --no-deps --no-build-isolation \
  --no-index --config-settings=cmake.define.VELTRA_WERROR=ON -w "$work/wheel" "$sdist"
python3 -m venv "$work/venv-sdist"
# Only the build is offline: the wheel's runtime dependencies are installed as usual.
"$work/venv-sdist/bin/python" -m pip install -q --disable-pip-version-check "$work"/wheel/*.whl
echo -n "wheel from the sdist, built offline: "
check_installed "$work/venv-sdist"

# The mcp extra: `veltra mcp` answers an initialize request with protocol lines on stdout.
"$work/venv-sdist/bin/python" -m pip install -q --disable-pip-version-check "$(echo "$work"/wheel/*.whl)[mcp]"
initialize='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"check","version":"0"}}}'
answer=$(cd / && echo "$initialize" | "$work/venv-sdist/bin/veltra" mcp)
case "$answer" in
  '{"jsonrpc":"2.0","id":1,"result":'*'"serverInfo":{"name":"veltra"'*) echo "veltra[mcp]: the agent server answers" ;;
  *) echo "veltra mcp did not answer its initialize request: $answer" >&2; exit 1 ;;
esac
