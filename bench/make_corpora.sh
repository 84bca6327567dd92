#!/usr/bin/env bash
# Builds every benchmark corpus from pinned sources, into $VELTRA_CORPUS_DIR (default /tmp/veltra-corpora):
#   py/stdlib  the standard library of CPython 3.11.7 (the interpreter $PYTHON, default python3, must be
#              exactly that version): about 1,786 .py files, 31.5 MB.            -> the stdlib corpus
#   py/packages  the PyPI packages pinned in bench/pins/site-packages.txt (the list is complete: no
#              dependency is resolved), installed by pip into a throwaway target folder.
#   py         both together: about 11,775 files.                  -> the stdlib + site-packages corpus
#   ts         typeorm, @sveltejs/kit and express with their dependencies, exactly as locked in
#              bench/pins/package-lock.json (npm ci into a throwaway folder): about 4,600 files.
#   discovery  the same standard library and packages copied whole (every file, not only sources) into
#              a git work tree with the ignore file a Python project usually has (bench_discovery).
#   history    a git repository with a synthetic history (bench/make_history_repo.sh; bench_enrich).
# Only UTF-8 source files go into py/ and ts/: the few files that are not UTF-8 would fail an index by
# design (discovery/ keeps them). Nothing is copied under a name that discovery skips ("site-packages",
# "node_modules"), so every corpus can be indexed whole.
# A corpus is rebuilt only when its pins change (its .pins file records them); delete it to rebuild it.
set -euo pipefail
cd "$(dirname "$0")"
pins=$PWD/pins

CORPUS=${VELTRA_CORPUS_DIR:-/tmp/veltra-corpora}
PYTHON=${PYTHON:-python3}
STDLIB_PYTHON_VERSION=3.11.7

python_version=$("$PYTHON" -c 'import platform; print(platform.python_version())')
if [[ "$python_version" != "$STDLIB_PYTHON_VERSION" ]]; then
  echo "make_corpora: $PYTHON is Python $python_version; the corpora pin $STDLIB_PYTHON_VERSION (set PYTHON)" >&2
  exit 1
fi
mkdir -p "$CORPUS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy_sources() {  # copy_sources SOURCE_DIR DEST_DIR COMMA_SEPARATED_EXTENSIONS
  "$PYTHON" - "$@" <<'PY'
import os, sys
source, dest, extensions = os.path.realpath(sys.argv[1]), sys.argv[2], tuple(sys.argv[3].split(","))
renamed = {"node_modules": "pkgs"}
copied = skipped = 0
for root, dirs, files in os.walk(source):
    # A standard library may hold a site-packages folder; the packages corpus is made on its own.
    dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "__pycache__"))
    for name in sorted(files):
        path = os.path.join(root, name)
        if not name.endswith(extensions) or os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as handle:
            content = handle.read()
        try:
            content.decode("utf-8")
        except UnicodeDecodeError:
            skipped += 1
            continue
        parts = [renamed.get(part, part) for part in os.path.relpath(path, source).split(os.sep)]
        target = os.path.join(dest, *parts)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as handle:
            handle.write(content)
        copied += 1
print(f"{source} -> {dest}: {copied} files copied, {skipped} not UTF-8 left out")
PY
}

# up_to_date NAME PINS...: whether $CORPUS/NAME was built from exactly these pins.
up_to_date() {
  local name=$1
  shift
  [[ -d "$CORPUS/$name" ]] && cmp -s <(cat "$@") "$CORPUS/$name.pins"
}
record_pins() {  # record_pins NAME PINS...
  local name=$1
  shift
  cat "$@" > "$CORPUS/$name.pins"
}

stdlib=$("$PYTHON" -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')
echo "Python $python_version" > "$work/python-version"
packages_dir=""
install_packages() {  # the pinned PyPI packages, once, into a throwaway target folder
  if [[ -z "$packages_dir" ]]; then
    packages_dir="$work/site-packages"
    "$PYTHON" -m pip install -q --disable-pip-version-check --no-deps --only-binary=:all: \
      --target "$packages_dir" -r "$pins/site-packages.txt"
  fi
}

if ! up_to_date py "$work/python-version" "$pins/site-packages.txt"; then
  rm -rf "$CORPUS/py" "$CORPUS/py.pins"
  install_packages
  copy_sources "$stdlib" "$CORPUS/py/stdlib" .py
  copy_sources "$packages_dir" "$CORPUS/py/packages" .py
  record_pins py "$work/python-version" "$pins/site-packages.txt"
fi

if ! up_to_date discovery "$work/python-version" "$pins/site-packages.txt"; then
  rm -rf "$CORPUS/discovery" "$CORPUS/discovery.pins"
  install_packages
  mkdir -p "$CORPUS/discovery"
  cp -a "$stdlib" "$CORPUS/discovery/stdlib"
  rm -rf "$CORPUS/discovery/stdlib/site-packages"
  cp -a "$packages_dir" "$CORPUS/discovery/packages"
  git -C "$CORPUS/discovery" init -q
  printf '__pycache__/\n*.py[cod]\n*.so\n' > "$CORPUS/discovery/.gitignore"
  record_pins discovery "$work/python-version" "$pins/site-packages.txt"
fi

if ! up_to_date ts "$pins/package.json" "$pins/package-lock.json"; then
  rm -rf "$CORPUS/ts" "$CORPUS/ts.pins"
  cp "$pins/package.json" "$pins/package-lock.json" "$pins/.npmrc" "$work/"
  (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --silent)
  copy_sources "$work/node_modules" "$CORPUS/ts/pkgs" .ts,.tsx,.js,.jsx,.mjs,.cjs
  record_pins ts "$pins/package.json" "$pins/package-lock.json"
fi

if ! up_to_date history make_history_repo.sh; then
  rm -rf "$CORPUS/history" "$CORPUS/history.pins"
  bash make_history_repo.sh "$CORPUS/history"
  record_pins history make_history_repo.sh
fi

for part in py/stdlib py ts discovery; do
  echo "$CORPUS/$part: $(find "$CORPUS/$part" -type f -not -path '*/.git/*' | wc -l) files, $(du -sh --exclude=.git "$CORPUS/$part" | cut -f1)"
done
