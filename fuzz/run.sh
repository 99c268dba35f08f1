#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for SECONDS seconds each (default 60).
#
#   fuzz/run.sh [SECONDS]
#
# A target is fuzz/<name>_fuzz.cpp; its seed corpus is fuzz/corpus/<name>_fuzz/ (read only:
# new inputs go to fuzz/corpus-work/<name>_fuzz/, which is not tracked) and fuzz/<name>_fuzz.dict,
# when present, is its token dictionary. Crash inputs land in fuzz/corpus-work/<name>_fuzz/
# as crash-* files. Exits non-zero when any target finds a fault.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake --preset fuzz >/dev/null
cmake --build build-fuzz --target ps_fuzz_all -j "$(nproc 2>/dev/null || echo 2)"

status=0
summary=()
for src in fuzz/*_fuzz.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  bin="build-fuzz/fuzz/$name"
  seeds="fuzz/corpus/$name"
  work="fuzz/corpus-work/$name"
  mkdir -p "$work"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$work/")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  dirs=("$work")
  [ -d "$seeds" ] && dirs+=("$seeds")
  log="$work/last-run.log"
  echo "== $name: ${seconds}s"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$bin" "${args[@]}" "${dirs[@]}" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    tail -n 60 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | sed 's/cov: //')
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | sed 's/ft: //')
  corp=$(grep -o 'corp: [0-9]*' "$log" | tail -n 1 | sed 's/corp: //')
  summary+=("$(printf '%-24s %-7s executions %-10s coverage %-6s features %-7s corpus %s' \
    "$name" "$result" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")")
done

echo "== fuzz summary"
for line in "${summary[@]}"; do echo "$line"; done
exit $status
