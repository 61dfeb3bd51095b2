#!/usr/bin/env bash
# The sanitizer job: AddressSanitizer and UndefinedBehaviorSanitizer (any finding fails), warnings
# as errors, built with Clang so that the readers' fuzz targets are libFuzzer programs (with GCC
# they fall back to a seeded mutation loop). Runs the framework's, the harness's and the library's
# tests, every conformance suite except the trajectory-planning ones (their controller loops run
# for minutes under the sanitizers; the release run covers them), and each fuzz target for a
# fixed budget (ZEMO_FUZZ_RUNS inputs or ZEMO_FUZZ_SECONDS, whichever ends first).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
compiler=()
command -v clang++ >/dev/null && compiler=(-DCMAKE_CXX_COMPILER=clang++)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEMO_SANITIZE=ON -DZEMO_WERROR=ON \
  -DZEMO_BUILD_FUZZ=ON ${compiler[@]+"${compiler[@]}"} "$@"
cmake --build build-asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-asan --output-on-failure -LE "faults|package" -E '^conformance\.SUITE_PLAN_'
