#!/usr/bin/env bash
# Builds the benchmark corpora (idempotent; delete a folder to rebuild it):
#   $CORPUS/py  the standard library of `python3` as py/stdlib, and each of its site-packages
#               folders (and any folder named in VELTRA_EXTRA_PYTHON_DIRS) as py/packages<N>
#   $CORPUS/ts  the TypeScript and JavaScript sources of a set of npm packages, copied out of
#               node_modules into ts/pkgs
# Only UTF-8 source files are copied: the few test files that are not UTF-8 would fail an index
# by design (a py corpus made by make_discovery_corpus.sh keeps them; bench_extract leaves out
# whatever fails extraction). Nothing is copied under a name that discovery skips ("site-packages",
# "node_modules"), so the corpora can also be indexed whole.
set -euo pipefail

CORPUS=${VELTRA_CORPUS_DIR:-/tmp/veltra-corpus}
NPM_PREFIX=${VELTRA_NPM_PREFIX:-/tmp/veltra-npm}
NPM_PACKAGES=(typescript @types/node rxjs lodash-es date-fns zod @nestjs/common express three)

copy_sources() {  # copy_sources SOURCE_DIR DEST_DIR COMMA_SEPARATED_EXTENSIONS
  python3 - "$@" <<'PY'
import os, sys
source, dest, extensions = os.path.realpath(sys.argv[1]), sys.argv[2], tuple(sys.argv[3].split(","))
renamed = {"node_modules": "pkgs"}
copied = skipped = 0
for root, dirs, files in os.walk(source):
    # A standard library holds its own site-packages, which is copied on its own.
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

if [[ ! -d "$CORPUS/py" ]]; then
  stdlib=$(python3 -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')
  mapfile -t site_dirs < <(python3 -c 'import site; print("\n".join(site.getsitepackages()))')
  copy_sources "$stdlib" "$CORPUS/py/stdlib" .py
  n=0
  for dir in "${site_dirs[@]}" ${VELTRA_EXTRA_PYTHON_DIRS:-}; do
    if [[ -d "$dir" ]]; then
      n=$((n + 1))
      copy_sources "$dir" "$CORPUS/py/packages$n" .py
    fi
  done
fi

if [[ ! -d "$CORPUS/ts" ]]; then
  if [[ ! -d "$NPM_PREFIX/node_modules" ]]; then
    mkdir -p "$NPM_PREFIX"
    npm install --ignore-scripts --no-audit --no-fund --silent --prefix "$NPM_PREFIX" "${NPM_PACKAGES[@]}"
  fi
  copy_sources "$NPM_PREFIX/node_modules" "$CORPUS/ts/pkgs" .ts,.tsx,.js,.jsx,.mjs,.cjs
fi

for part in py ts; do
  echo "$CORPUS/$part: $(find "$CORPUS/$part" -type f | wc -l) files, $(du -sh "$CORPUS/$part" | cut -f1)"
done
