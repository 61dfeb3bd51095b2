#!/usr/bin/env bash
# Builds everything and runs the project's own tests: the framework's, the harness's, the
# reference library's and every conformance suite that the reference library must pass.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash tools/setup.sh
source tools/ccache_env.sh
# The benchmarks are built too: ctest runs each once without timing (label bench_smoke), so they
# keep building and agreeing with KDL.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMO_WERROR=ON -DZEMO_BUILD_BENCH=ON \
  ${launcher[@]+"${launcher[@]}"} "$@"
cmake --build build
ccache_report "release build"
# The fault catalogue (label "faults") takes minutes: tools/run_faults.py runs it on its own.
ctest --test-dir build --output-on-failure -j2 -LE faults
