#!/usr/bin/env bash
# Build-time figures for CI, run by hand (never part of `make test`):
#   bench/build_time.sh [REV] [PHASES]
# REV defaults to HEAD; PHASES is any of "a", "b", "c" (default "abc"):
#   a  fresh clone, cold build with the compiler cache disabled
#   b  fresh clone, cold build with a cache filled by a build of the same
#      commit in another folder (a private cache, so other builds on the
#      machine neither help nor hurt; the filling build is not measured and
#      runs with -j 3 on any core). With FILLED=yes the build uses your own
#      cache as it is, already filled by a build of REV elsewhere (say your
#      working tree), and skips the filling build.
#   c  the tests alone (ctest) in the build of (a), else of (b)
# The measured steps run on 2 cores (taskset -c $CPUS, default 0,1; -j 2),
# the way a small CI machine would. Prints wall time and CPU time (user+sys
# of every compiler, linker and test process); the CPU figure is the steadier
# one when other builds share the machine.
set -euo pipefail

REPO=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
REV=$(git -C "$REPO" rev-parse "${1:-HEAD}")
PHASES=${2:-abc}
CPUS=${CPUS:-0,1}
JOBS=2
WORK=$(mktemp -d /tmp/morvinta-buildtime.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

say() { printf '%s\n' "$*" >&2; }

# clone DIR: a fresh clone of REV in DIR, configured like `make test` does.
clone() {
  git clone -q --no-checkout "$REPO" "$1"
  git -C "$1" checkout -q "$REV"
  cmake -S "$1" -B "$1/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
}

# timed LABEL CMD...: runs CMD on the 2 cores, prints "LABEL wall user+sys".
timed() {
  local label=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$WORK/time" taskset -c "$CPUS" "$@" >"$WORK/${label%%:*}.log" 2>&1 ||
    { tail -30 "$WORK/${label%%:*}.log" >&2; return 1; }
  awk -v l="$label" '{ printf "%-24s wall %6.1f min   cpu (user+sys) %6.1f min\n", l, $1 / 60, ($2 + $3) / 60 }' \
    "$WORK/time"
}

say "revision $REV, phases $PHASES, work dir $WORK"
tested=""
if [[ $PHASES == *a* ]]; then
  clone "$WORK/first/morvinta"
  timed "a: cold, no cache" env CCACHE_DISABLE=1 cmake --build "$WORK/first/morvinta/build" -j "$JOBS"
  tested="$WORK/first/morvinta"
fi
if [[ $PHASES == *b* ]]; then
  if [ "${FILLED:-}" != yes ]; then
    export CCACHE_DIR="$WORK/ccache"
    clone "$WORK/filler/morvinta"
    cmake --build "$WORK/filler/morvinta/build" -j 3 >/dev/null
    rm -rf "$WORK/filler"
  fi
  clone "$WORK/elsewhere/ci-clone/morvinta"
  export CCACHE_STATSLOG="$WORK/ccache-stats.log"
  timed "b: cold, filled cache" cmake --build "$WORK/elsewhere/ci-clone/morvinta/build" -j "$JOBS"
  # One result per compilation: direct_cache_hit, preprocessed_cache_hit,
  # cache_miss, or why it could not be cached.
  grep -vE '^(#|local_storage|direct_cache_miss|preprocessed_cache_miss)' "$CCACHE_STATSLOG" | sort | uniq -c |
    sed 's/^/    /'
  unset CCACHE_STATSLOG
  [ -n "$tested" ] || tested="$WORK/elsewhere/ci-clone/morvinta"
fi
if [[ $PHASES == *c* ]]; then
  if [ -z "$tested" ]; then
    clone "$WORK/first/morvinta"
    cmake --build "$WORK/first/morvinta/build" -j 3 >/dev/null
    tested="$WORK/first/morvinta"
  fi
  (cd "$tested/build" && timed "c: tests alone" ctest -j "$JOBS" --output-on-failure)
fi
