#!/usr/bin/env bash
# Sets up, checks the layout of the C++ files and the direction of their includes, then builds
# and runs every test: once in build/ (gcc) and once with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan-clang/ (clang), which then runs each libFuzzer
# program for a minute from its corpus (ctest label "fuzz", two at a time).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
.ci/format-check
.ci/include-check

jobs=${JOBS:-2}
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 -LE fuzz)
}
# A failure prints the input that caused it, in base64 (tests/support/fuzz_run.sh).
run_fuzzers() {
  (cd "$1" && ctest --output-on-failure -j "$jobs" -L fuzz)
}

echo "== build/ =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== build-asan-clang/ (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) =="
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
run_suite build-asan-clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DFIDORA_SANITIZE=ON -DFIDORA_FUZZ=ON
run_fuzzers build-asan-clang
