#!/usr/bin/env bash
# Builds every libFuzzer target (tests/fuzz/*.cc) with clang and runs each for a bounded time,
# starting from its seed corpus in tests/fuzz/corpus/<target>/. Exits non-zero when a target
# crashes or fails to build. New inputs go to the build directory, never into the repository.
#   FUZZ_SECONDS   run time per target (default 60)
#   FUZZ_BUILD_DIR build directory (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"

# Our C++ is instrumented for coverage and checked by ASan and UBSan; the vendored C grammars are
# built plain, which keeps the build short.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTRA_BUILD_FUZZ=ON -DVELTRA_WERROR=ON -DVELTRA_BUILD_MODULE=OFF -DVELTRA_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build_dir" -j2

for source in tests/fuzz/*.cc; do
  target="$(basename "$source" .cc)"
  found_corpus="$build_dir/corpus/$target"
  mkdir -p "$found_corpus"
  seeds=()
  if [ -d "tests/fuzz/corpus/$target" ]; then seeds=("tests/fuzz/corpus/$target"); fi
  echo "fuzzing $target for ${seconds}s"
  "$build_dir/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build_dir/$target-" "$found_corpus" "${seeds[@]}"
done
