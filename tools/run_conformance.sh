#!/usr/bin/env bash
# Builds the conformance program against the reference library (or the libzemo.so given
# with -DZEMO_LIBRARY=...) and runs it; extra arguments after -- go to the program.
# A relative -DZEMO_LIBRARY path is taken from the caller's directory, and a run without it goes
# back to the reference library (the choice does not stick in the build's cache).
set -euo pipefail
cmake_args=()
library=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    -DZEMO_LIBRARY=* | -DZEMO_LIBRARY:FILEPATH=*)
      library="${1#*=}"
      [ -n "$library" ] && library="$(realpath -m -- "$library")"
      ;;
    *) cmake_args+=("$1") ;;
  esac
  shift
done
[ "${1:-}" = "--" ] && shift
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DZEMO_LIBRARY:FILEPATH=$library" \
  ${cmake_args[@]+"${cmake_args[@]}"}
cmake --build build --target zemo_interface_test
exec ./build/bin/zemo_interface_test "$@"
