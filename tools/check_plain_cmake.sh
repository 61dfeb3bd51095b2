#!/usr/bin/env bash
# A clean clone of the committed tree built the plain CMake way with the default generator (the
# README's "Plain CMake and installing"), its whole test run, and an install with a project
# built against the installed packages (the ctest package.install).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git clone -q --no-hardlinks "$root" "$work/zemo"
cd "$work/zemo"
cmake -S . -B build -DZEMO_WERROR=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j2
cmake --install build --prefix "$work/prefix"
"$work/prefix/bin/zemo_interface_test" --list >/dev/null
