#!/usr/bin/env bash
# Line and function coverage of the library's sources (src/) from the test suite: builds
# build/coverage with --coverage, runs every test, and prints gcovr's summary (and writes
# build/coverage/coverage.txt, one line per file). Idempotent; run as root like the others.
#   scripts/coverage.sh              build, run the suite, report
#   scripts/coverage.sh report       report on the counters of the last run only
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}

if ! command -v gcovr >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends gcovr
fi

if [ "$mode" != report ]; then
  scripts/install-deps.sh >/dev/null
  scripts/build.sh coverage
  # Counters of an earlier run would be added to this one's.
  find build/coverage -name '*.gcda' -delete
  ctest --test-dir build/coverage --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 600
fi

gcovr --root . --filter 'src/' --object-directory build/coverage \
  --exclude-directories 'build/coverage/CMakeFiles/[0-9]' \
  --exclude-unreachable-branches --gcov-ignore-parse-errors \
  --txt build/coverage/coverage.txt --print-summary build/coverage
