#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the default build, the
# same suite under AddressSanitizer + UndefinedBehaviorSanitizer, and a short smoke run of
# every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "== default build and tests"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default

if [ "${PS_SKIP_PACKAGE:-0}" != 1 ] && [ "$(id -u)" -eq 0 ]; then
  echo "== Debian package: build, install, use, remove"
  bash scripts/package_test.sh
fi

if [ "${PS_SKIP_ASAN:-0}" != 1 ]; then
  echo "== sanitizer build and tests"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset asan
fi

if [ "${PS_SKIP_FUZZ:-0}" != 1 ] && [ -x fuzz/run.sh ]; then
  echo "== fuzz smoke run"
  bash fuzz/run.sh "${PS_FUZZ_SECONDS:-20}"
fi
echo "all tests passed"
