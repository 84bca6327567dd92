#!/usr/bin/env bash
# Builds the discovery benchmark's corpus: this machine's Python standard library and installed
# packages, copied into a fresh git work tree (under a folder not named site-packages, which
# discovery would prune), with the ignore file a Python project usually has.
#
#   bench/make_discovery_corpus.sh [DEST]        (default /tmp/veltra-corpus/py)
set -euo pipefail

dest="${1:-/tmp/veltra-corpus/py}"
python="${PYTHON:-$(command -v python3)}"

rm -rf "$dest"
mkdir -p "$dest"
read -r stdlib purelib < <("$python" -c 'import sysconfig as s; p = s.get_paths(); print(p["stdlib"], p["purelib"])')
cp -a "$stdlib" "$dest/stdlib"
if [ -d "$purelib" ]; then cp -a "$purelib" "$dest/packages"; fi
if [ -d /usr/lib/python3/dist-packages ]; then cp -a /usr/lib/python3/dist-packages "$dest/dist_packages"; fi
# A copied virtual environment's packages may sit inside the standard library copy as well.
rm -rf "$dest/stdlib/site-packages"

git -C "$dest" init -q
printf '__pycache__/\n*.py[cod]\n*.so\n' > "$dest/.gitignore"
echo "corpus: $dest ($(find "$dest" -type f | wc -l) files, $(find "$dest" -type d | wc -l) directories)"
