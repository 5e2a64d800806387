#!/usr/bin/env bash
# Runs every owutil example of the README as written, once in a pipe and once on a terminal
# (through script(1)), in a sandbox: its own state folder, drive map and working folder with the
# files the examples name. Fails when an example exits other than 0 (verify-key: 0 or 1; one that
# follows the event log is stopped after two seconds).
#   readme-examples.sh README.md path/to/owutil
set -uo pipefail
readme=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tool=$2
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/bin"
ln -s "$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")" "$sandbox/bin/owutil"
export PATH="$sandbox/bin:$PATH" OWUTILS_STATE_DIR="$sandbox/state" OWUTILS_DRIVES="C=$sandbox/work;Z=/"

# A fresh state folder and working folder with the files the examples name.
fresh() {
  cd "$sandbox" && rm -rf state work && mkdir -p state work/photos/2026 && cd work || exit 1
  printf 'report' > report.pdf
  printf 'data' > data.bin
  printf 'my key\n' > key.txt
  chmod 600 key.txt
  printf 'a' > photos/a.jpg
  printf 'b' > photos/2026/b.jpg
}

failed=0
examples=$(sed -n 's/^    \(owutil .*\)$/\1/p' "$readme" | sed 's/   *#.*$//')
[ -n "$examples" ] || { echo "no examples found in $readme" >&2; exit 1; }
for mode in pipe terminal; do
  if [ "$mode" = terminal ] && ! command -v script > /dev/null; then
    echo "script(1) is missing: the examples were not run on a terminal" >&2
    continue
  fi
  fresh
  while IFS= read -r example; do
    case "$example" in *--follow*) example="timeout 2 $example" ;; esac
    if [ "$mode" = pipe ]; then
      bash -c "$example" < /dev/null 2>&1 | cat > "$sandbox/out"
      status=${PIPESTATUS[0]}
    else
      script -qec "$example" /dev/null < /dev/null > "$sandbox/out" 2>&1
      status=$?
    fi
    case "$example" in
      owutil\ verify-key*) [ "$status" -le 1 ] && status=0 ;;
      timeout\ *) [ "$status" -eq 124 ] && status=0 ;;
    esac
    if [ "$status" -ne 0 ]; then
      echo "FAILED ($mode, exit $status): $example" >&2
      sed 's/^/    /' "$sandbox/out" >&2
      failed=1
    fi
  done <<< "$examples"
done
exit $failed
