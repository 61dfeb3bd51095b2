#!/usr/bin/env bash
# A clean clone of the committed tree built the plain CMake way with the default generator (the
# README's "Plain CMake and installing"), a smoke run of its tests (the framework's, the
# harness's, one library test and one conformance suite), and an install with a project built
# against the installed packages (the ctest package.install). The whole test set runs in the
# release stage (tools/run_tests.sh); this stage shows that the plain way builds, runs and
# installs. The compiler cache is passed through the environment, so the commands stay the plain
# ones a user types.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git clone -q --no-hardlinks "$root" "$work/zemo"
cd "$work/zemo"
root="$PWD"
source tools/ccache_env.sh
if [ ${#launcher[@]} -gt 0 ]; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi
cmake -S . -B build -DZEMO_WERROR=ON
cmake --build build -j"$(nproc)"
ccache_report "plain build"
ctest --test-dir build --output-on-failure -j2 \
  -R '^(framework\..*|harness\..*|package\.install|lib\.test_runtime|conformance\.SUITE_ZEMO_VERISON)$'
cmake --install build --prefix "$work/prefix"
"$work/prefix/bin/zemo_interface_test" --list >/dev/null
