#!/usr/bin/env bash
# The ThreadSanitizer job: a build with -fsanitize=thread in build-tsan/ running the tests
# labelled tsan (the tracking suites, whose feeder thread calls the library instance while the
# test thread takes points, the library's tracking and concurrency tests, and the pop beside
# planning from a second thread). Any report fails
# the run. A few minutes; extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
source tools/ccache_env.sh
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMO_SANITIZE_THREAD=ON \
  -DZEMO_WERROR=ON ${launcher[@]+"${launcher[@]}"} "$@"
cmake --build build-tsan --target zemo_interface_test zemo_test_runtime_tracking \
  zemo_test_planning_tracking zemo_test_runtime_realtime
ccache_report "thread sanitizer build"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --test-dir build-tsan --output-on-failure -j2 -L tsan
