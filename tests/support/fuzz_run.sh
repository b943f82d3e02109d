#!/usr/bin/env bash
# Fuzzes one libFuzzer program for a while, starting from its checked-in corpus:
#   fuzz_run.sh PROGRAM CORPUS WORKDIR SECONDS [libFuzzer flags...]
# WORKDIR is emptied first; new inputs go to WORKDIR/corpus (the checked-in corpus is only read)
# and the fuzzer's output to WORKDIR/fuzz.log. Fails on a crash, a leak, a sanitizer report, an
# input running longer than 10 s or past 2 GB, and prints every input the fuzzer saved for it as
# lines to paste into a shell: the input in base64, then the command that replays it.
set -euo pipefail
program=$1 corpus=$2 work=$3 seconds=$4
shift 4

rm -rf "$work"
mkdir -p "$work/corpus" "$work/found"
status=0
"$program" "$work/corpus" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/found/" -print_final_stats=1 "$@" >"$work/fuzz.log" 2>&1 || status=$?

found=("$work"/found/*)
[ -e "${found[0]}" ] || found=()
if [ "$status" -eq 0 ] && [ ${#found[@]} -eq 0 ]; then
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$work/fuzz.log" || true
  exit 0
fi

echo "$(basename "$program") failed (exit status $status); the end of $work/fuzz.log:"
tail -n 80 "$work/fuzz.log"
for input in "${found[@]}"; do
  name=$(basename "$input")
  echo
  echo "== $name, $(stat -c %s "$input") bytes; to replay it:"
  echo "base64 -d >$name <<'EOF'"
  base64 -w 76 "$input"
  echo "EOF"
  echo "$program $name"
done
exit 1
