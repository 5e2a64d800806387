#!/usr/bin/env bash
# Line and function coverage of the library's sources (src/) from the test suite: builds
# build/coverage with --coverage, runs every test, and prints gcovr's summary (and writes
# build/coverage/coverage.txt, one line per file). Idempotent; run as root like the others.
#   scripts/coverage.sh              build, run the suite, report
#   scripts/coverage.sh report       report on the counters of the last run only
#   scripts/coverage.sh by-file      each test file's tests alone, with counters of their own: the
#                                    src/ lines only that file covers (build/coverage/by-file.txt),
#                                    for seeing what a test would take with it; slow (the suite
#                                    once per test file). Extra arguments: only the test files
#                                    whose path contains one of them ("only" is then among those).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}

if ! command -v gcovr >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends gcovr
fi

if [ "$mode" = by-file ]; then
  shift
  scripts/install-deps.sh >/dev/null
  scripts/build.sh coverage
  out=build/coverage/by-file
  rm -rf "$out"
  mkdir -p "$out"
  # Each file's counters go to a tree of its own (GCOV_PREFIX, the checkout's path stripped), beside
  # links to the sources and copies of the compile-time notes, where gcovr reads them as usual.
  depth=$(tr -cd / <<<"$PWD" | wc -c)
  n=0
  while IFS=$'\t' read -r file regex; do
    if [ $# -gt 0 ]; then
      wanted=0
      for pattern in "$@"; do [[ $file == *"$pattern"* ]] && wanted=1; done
      [ $wanted = 1 ] || continue
    fi
    tree="$PWD/$out/tree"
    rm -rf "$tree"
    mkdir -p "$tree"
    for d in src include tools tests resources; do ln -s "$PWD/$d" "$tree/$d"; done
    GCOV_PREFIX=$tree GCOV_PREFIX_STRIP=$depth ctest --test-dir build/coverage -R "$regex" --timeout 600 >"$out/$n.log" 2>&1 ||
      echo "coverage: some tests of $file failed (see $out/$n.log)" >&2
    find build/coverage -name '*.gcno' -not -path "$out/*" -exec cp --parents {} "$tree/" \;
    (cd "$tree" && gcovr --root "$OLDPWD" --filter "$OLDPWD/src/" --object-directory build/coverage \
      --exclude-unreachable-branches --gcov-ignore-parse-errors --json "$OLDPWD/$out/$n.json" build/coverage >/dev/null 2>&1)
    echo "$file" >>"$out/files.txt"
    echo "coverage: $file"
    n=$((n + 1))
  done < <(scripts/coverage_by_file.py map build/coverage)
  rm -rf "$out/tree"
  scripts/coverage_by_file.py report "$out" build/coverage/by-file.txt
  exit 0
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
