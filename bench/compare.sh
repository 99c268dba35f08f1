#!/usr/bin/env bash
# Compares our property-list reader and writer with libplist (plist_from_xml / plist_to_xml)
# and Python's plistlib on the same registry-shaped XML files, in one run.
#
#   bench/compare.sh [RECORDS...]      (default: 1000 100000 1000000)
#
# Two views: first each measurement in a fresh process of its own (below), then both
# libraries alternating in one process (plist_inprocess: 7 rounds on 1,000 and 100,000
# records, the median, least and greatest ratio, and each one's peak in a fresh process), as
# a host that has already used its heap would see them.
#
# Every measurement runs in a process of its own, so that its peak resident size (getrusage)
# is its own; the time is the best of a few runs, in processor time (the machine may be
# shared). Writing is measured on a tree read beforehand, with the input text freed. Prints MB/s, the ratio to libplist, peak
# memory, and our cost per record at each size (linear cost keeps it flat). Installs
# libplist-dev when it is missing. Build tree: $BENCH_BUILD_DIR (default build-bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 100000 1000000)

if ! dpkg-query -W -f='${Status}' libplist-dev 2>/dev/null | grep -q "install ok installed"; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq libplist-dev
fi

echo "building in $build ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPS_BUILD_TESTS=OFF -DPS_BUILD_BENCH=ON >"$build.log" 2>&1 &&
  cmake --build "$build" --target plist_measure plist_measure_libplist plist_inprocess -j "$(nproc 2>/dev/null || echo 2)" >>"$build.log" 2>&1 ||
  { tail -n 40 "$build.log"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/plistlib_measure.py" <<'PY'
import plistlib, resource, sys, time
mode, path, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(path, 'rb').read()
best, size = float('inf'), len(data)
if mode == 'parse':
    for _ in range(reps):
        t = time.process_time(); obj = plistlib.loads(data); best = min(best, time.process_time() - t); del obj
else:
    obj = plistlib.loads(data)
    del data  # only the tree and its text count for writing
    for _ in range(reps):
        t = time.process_time(); out = plistlib.dumps(obj); best = min(best, time.process_time() - t); size = len(out); del out
print("seconds=%g bytes=%d maxrss_kb=%d" % (best, size, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
PY

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
measure() {  # impl mode file reps: sets out to the program's line
  out=""
  case $1 in
    ours) out=$("$build/bin/plist_measure" "$2" "$3" "$4") ;;
    libplist) out=$("$build/bin/plist_measure_libplist" "$2" "$3" "$4") ;;
    plistlib) out=$(python3 "$work/plistlib_measure.py" "$2" "$3" "$4") ;;
  esac
}

printf '%-9s %-9s %-9s %10s %10s %10s %12s %10s\n' records operation impl "MB/s" "x libplist" "peak MB" "mem/libplist" "ns/record"
declare -A perRecord coldParse
for n in "${sizes[@]}"; do
  file="$work/registry-$n.plist"
  "$build/bin/plist_measure" generate "$n" "$file"
  reps=50  # small files take a millisecond: many runs keep the best one steady
  [ "$n" -ge 100000 ] && reps=5
  [ "$n" -ge 1000000 ] && reps=3
  for mode in parse serialise; do
    declare -A speed=() mem=()
    for impl in libplist ours plistlib; do
      measure "$impl" "$mode" "$file" "$reps"
      read -r secs bytes kb <<<"$(field seconds "$out") $(field bytes "$out") $(field maxrss_kb "$out")"
      speed[$impl]=$(awk -v b="$bytes" -v s="$secs" 'BEGIN { printf "%.1f", b / s / 1e6 }')
      mem[$impl]=$kb
      ratio=$(awk -v a="${speed[$impl]}" -v b="${speed[libplist]}" 'BEGIN { printf "%.2f", a / b }')
      memratio=$(awk -v a="$kb" -v b="${mem[libplist]}" 'BEGIN { printf "%.2f", a / b }')
      nsrec=$(awk -v s="$secs" -v n="$n" 'BEGIN { printf "%.0f", s * 1e9 / n }')
      [ "$impl" = ours ] && perRecord[$mode-$n]=$nsrec
      [ "$impl" = ours ] && [ "$mode" = parse ] && coldParse[$n]="$secs $(field first "$out")"
      printf '%-9s %-9s %-9s %10s %10s %10s %12s %10s\n' "$n" "$mode" "$impl" "${speed[$impl]}" "$ratio" \
        "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$memratio" "$nsrec"
    done
  done
  rm -f "$file"
done

first=${sizes[0]}
last=${sizes[${#sizes[@]}-1]}
for mode in parse serialise; do
  awk -v a="${perRecord[$mode-$first]}" -v b="${perRecord[$mode-$last]}" -v m="$mode" -v f="$first" -v l="$last" \
    'BEGIN { printf "linearity (%s): %s ns/record at %s records, %s at %s (x%.2f)\n", m, a, f, b, l, b / a }'
done

read -r warm cold <<<"${coldParse[$last]}"
awk -v w="$warm" -v c="$cold" -v n="$last" \
  'BEGIN { printf "cold first parse (%s records): %.3f s, warm %.3f s (x%.2f)\n", n, c, w, c / w }'

echo
echo "both libraries in one process, alternating:"
"$build/bin/plist_inprocess" 1000 100000
