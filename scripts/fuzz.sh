#!/usr/bin/env bash
# Builds every libFuzzer target (tests/fuzz/*.cc) with clang and runs each with a fixed seed for a
# fixed number of runs (bounded in time as well), starting from its seed corpus in
# tests/fuzz/corpus/<target>/. Exits non-zero when a target crashes or fails to build. New inputs go
# to the build directory, never into the repository; a crashing input found here belongs in the
# seed corpus once the fault is mended, so that every later run replays it.
#   FUZZ_SECONDS   time bound per target (default 60)
#   FUZZ_BUILD_DIR build directory (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"

# Everything, the tree-sitter runtime and the grammars included, is instrumented for coverage and
# checked by ASan and UBSan.
sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTRA_BUILD_FUZZ=ON -DVELTRA_WERROR=ON -DVELTRA_BUILD_MODULE=OFF -DVELTRA_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build_dir" -j2

# Runs and the longest generated input per target, sized to take about a minute on one core.
runs_for() {
  case "$1" in
    fuzz_extract) echo 3000 ;;
    *) echo 500000 ;;
  esac
}
max_len_for() {
  case "$1" in
    fuzz_extract) echo 4096 ;;
    *) echo 4096 ;;
  esac
}

for source in tests/fuzz/*.cc; do
  target="$(basename "$source" .cc)"
  found_corpus="$build_dir/corpus/$target"
  mkdir -p "$found_corpus"
  seeds=()
  if [ -d "tests/fuzz/corpus/$target" ]; then
    seeds=("tests/fuzz/corpus/$target")
    # Every seed once at its full length first: the regression inputs may be longer than what the
    # fuzzing below generates (and would be cut to that length there).
    echo "replaying the seeds of $target"
    "$build_dir/$target" -timeout=60 -rss_limit_mb=2048 "tests/fuzz/corpus/$target"/*
  fi
  runs="$(runs_for "$target")"
  echo "fuzzing $target: seed 1, $runs runs, at most ${seconds}s"
  "$build_dir/$target" -seed=1 -runs="$runs" -max_len="$(max_len_for "$target")" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build_dir/$target-" \
    "$found_corpus" "${seeds[@]}"
done
