#!/usr/bin/env bash
# Runs Python tests against the extension module of a sanitizer build (make sanitize):
#   scripts/sanitize_python.sh BUILD_DIR TEST_FILE...
# The interpreter is not instrumented, so AddressSanitizer's runtime is preloaded from the compiler
# that made the build. Python objects are allocated through malloc (not pymalloc), so that a reference
# the module drops too early shows up as a use after free. Leak detection is off: the interpreter keeps
# memory to the end on purpose.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$1
shift

cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
libasan=$("$cxx" -print-file-name=libasan.so)
if [ ! -f "$libasan" ]; then
  echo "sanitize_python: $cxx has no shared AddressSanitizer runtime (libasan.so)" >&2
  exit 1
fi

ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 PYTHONMALLOC=malloc \
  LD_PRELOAD="$libasan" PYTHONPATH="$PWD/$build_dir/python" \
  .venv/bin/python -m pytest -q -p no:cacheprovider "$@"
