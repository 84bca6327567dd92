#!/usr/bin/env bash
# Prepares a fresh machine: Debian packages (only those missing), the pinned tree-sitter packages,
# and the project's own Python virtual environment with the build backend and test tools.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(build-essential cmake ninja-build pkg-config ccache git
                 libsqlite3-dev libre2-dev libicu-dev libgtest-dev patch
                 clang libclang-rt-14-dev clang-format-14 python3-venv
                 chromium graphviz)  # the graph view's browser test; the DOT export's renderer
command -v node >/dev/null || debian_packages+=(nodejs)
command -v npm >/dev/null || debian_packages+=(npm)

missing=()
for package in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [ ! -f node_modules/tree-sitter/vendor/tree-sitter/lib/src/lib.c ] ||
   [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --ignore-scripts --legacy-peer-deps --no-audit --no-fund >/dev/null
fi

python_bin=${PYTHON:-python3}
if [ ! -x .venv/bin/python ]; then
  "$python_bin" -m venv .venv
fi
if [ ! -f .venv/.requirements-installed ] || [ requirements-dev.txt -nt .venv/.requirements-installed ]; then
  .venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-dev.txt
  touch .venv/.requirements-installed
fi

# `.venv/bin/veltra` runs the command from this checkout's build tree (build/python), unless the
# package is importable already (PYTHONPATH, or an installed distribution).
launcher=.venv/bin/veltra
venv_python="$(cd .venv && pwd -P)/bin/python"
launcher_text="#!$venv_python
\"\"\"The veltra command of the checkout around this virtual environment (written by scripts/setup.sh).\"\"\"
import importlib.util
import os
import sys

if importlib.util.find_spec(\"veltra\") is None:
    checkout = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(sys.argv[0]))))
    sys.path.insert(0, os.path.join(checkout, os.environ.get(\"VELTRA_BUILD_DIR\", \"build\"), \"python\"))
from veltra.cli import main

sys.exit(main())"
if [ ! -f "$launcher" ] || [ "$(cat "$launcher")" != "$launcher_text" ]; then
  printf '%s\n' "$launcher_text" > "$launcher.tmp.$$"
  chmod 755 "$launcher.tmp.$$"
  mv -f "$launcher.tmp.$$" "$launcher"
fi
