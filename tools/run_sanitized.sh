#!/usr/bin/env bash
# The sanitizer job: AddressSanitizer and UndefinedBehaviorSanitizer (any finding fails), warnings
# as errors; the readers' fuzz targets are libFuzzer programs with Clang and a seeded mutation loop
# with GCC. Runs the framework's, the harness's and the library's
# tests, every conformance suite except the trajectory-planning and process-path ones and their audit run (their
# controller loops run for minutes under the sanitizers; the release run covers them), and each fuzz target for a
# fixed budget (ZEMO_FUZZ_RUNS inputs or ZEMO_FUZZ_SECONDS, whichever ends first).
# GCC by default (the compiler the whole tree is kept warnings-clean with); ZEMO_FUZZ_CLANG=1
# builds with Clang so that the fuzz targets become libFuzzer programs.
# The build is optimised lightly (-O1, as the sanitizers' authors advise for usable speed) with
# line tables only (-g1: every report still names file and line), and the library's tests link
# libzemo.so instead of a copy of the module archives each, which keeps the tree and its links
# small. GCC's maybe-uninitialized analysis reports false positives inside Eigen's debug-mode
# aliasing check at -O1; the release build keeps that warning on.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash tools/setup.sh
source tools/ccache_env.sh
compiler=()
[ "${ZEMO_FUZZ_CLANG:-0}" = 1 ] && compiler=(-DCMAKE_CXX_COMPILER=clang++)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1 -Wno-maybe-uninitialized" \
  -DZEMO_SANITIZE=ON -DZEMO_WERROR=ON -DZEMO_LINK_TESTS_SHARED=ON -DZEMO_BUILD_FUZZ=ON \
  ${compiler[@]+"${compiler[@]}"} ${launcher[@]+"${launcher[@]}"} "$@"
cmake --build build-asan
ccache_report "sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
# The report test (label report) loads a page in a browser: the release stage runs it.
# conformance.stub_fails_audit runs the program against a library whose factories return no
# instance: the specified tests call through it, which the framework reports as a failed test in
# the release stage but the sanitizers stop the program at; the release stage runs it.
ctest --test-dir build-asan --output-on-failure -j2 -LE "faults|package|report" \
  -E '^conformance\.(SUITE_PLAN_|SUITE_ZEMO_TP_MOVE_PROCESS|audit$|stub_fails_audit$)'
