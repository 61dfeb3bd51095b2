#!/usr/bin/env bash
# The run report: builds the conformance program (tools/run_conformance.sh's build), runs it in
# audit mode with traces and writes one HTML page of the results with plots of what the library
# did. Usage: tools/report.sh [suite [test]]   (default: every suite). Prints the page's path.
# The program's exit status (its failed checks) does not stop the page from being written.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
if [ ! -x build/bin/zemo_interface_test ] || [ -z "${ZEMO_REPORT_NO_BUILD:-}" ]; then
  [ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build --target zemo_interface_test >/dev/null
fi
out=build/report
rm -rf "$out/trace"
mkdir -p "$out/trace"
status=0
ZEMO_AUDIT=1 ZEMO_TRACE_DIR="$out/trace" ./build/bin/zemo_interface_test --junit "$out/result.xml" \
  "$@" >"$out/run.log" 2>&1 || status=$?
echo "report: the program exited with $status ($(grep -c '' "$out/run.log") lines in $out/run.log)"
/usr/bin/python3 tools/report.py --junit "$out/result.xml" --trace "$out/trace" \
  --log "$out/run.log" --out "$out/index.html"
realpath "$out/index.html"
