#!/usr/bin/env bash
# Builds a git repository with a synthetic history for bench_enrich's co-change pass.
#
# usage: bench/make_history_repo.sh [DIR] [COMMITS] [MODULES]
#   DIR      where to build it (default /tmp/veltra-history-repo; replaced if it exists)
#   COMMITS  number of commits, spread over the last 300 days (default 600)
#   MODULES  number of modules of ten Python files each (default 30)
#
# Files of one module tend to change together; a few commits also touch another module, and about
# one in thirty is a bulk change of 25 files. The history is deterministic for given arguments
# (only the dates move with the current time).
set -euo pipefail

dir=${1:-/tmp/veltra-history-repo}
commits=${2:-600}
modules=${3:-30}

rm -rf "$dir"
mkdir -p "$dir"
# No configuration of the machine or the user shapes the repository.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home" GIT_CONFIG_NOSYSTEM=1
git init -q -b main "$dir"

now=$(date +%s)
awk -v commits="$commits" -v modules="$modules" -v now="$now" '
  function next_random() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648 }
  function pick(n) { return int(next_random() * n) }
  function touch(path) { if (!(path in chosen)) { chosen[path] = 1; order[count++] = path } }
  BEGIN {
    seed = 42
    span = 300 * 86400
    for (c = 0; c < commits; c++) {
      delete chosen; count = 0
      module = pick(modules)
      if (next_random() < 0.033) {
        for (i = 0; i < 25; i++) touch(sprintf("pkg/m%02d/f%d.py", pick(modules), pick(10)))
      } else {
        # a "feature" in one module: a core pair that often moves together, plus a few others
        core = pick(5) * 2
        touch(sprintf("pkg/m%02d/f%d.py", module, core))
        if (next_random() < 0.8) touch(sprintf("pkg/m%02d/f%d.py", module, core + 1))
        extra = pick(4)
        for (i = 0; i < extra; i++) touch(sprintf("pkg/m%02d/f%d.py", module, pick(10)))
        if (next_random() < 0.2) touch(sprintf("pkg/m%02d/f%d.py", pick(modules), pick(10)))
        if (next_random() < 0.1) touch("tests/test_m" sprintf("%02d", module) ".py")
      }
      when = now - span + int(span * c / commits)
      printf "commit refs/heads/main\n"
      printf "author Bench <bench@example.com> %d +0000\n", when
      printf "committer Bench <bench@example.com> %d +0000\n", when
      printf "data 7\nchange\n"
      for (i = 0; i < count; i++) {
        body = sprintf("# revision %d\n", c)
        printf "M 100644 inline %s\ndata %d\n%s", order[i], length(body), body
      }
      printf "\n"
    }
  }' | git -C "$dir" fast-import --quiet
git -C "$dir" reset -q --hard
echo "$dir: $(git -C "$dir" rev-list --count HEAD) commits, $(git -C "$dir" ls-files | wc -l) files"
