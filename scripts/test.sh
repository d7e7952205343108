#!/usr/bin/env bash
# The test command: sets the machine up, builds everything and runs every test, then builds the
# service and its tests once more under the sanitizers and runs those (scripts/sanitize.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
build=${KELVARO_BUILD_DIR:-$top/build}
status=0
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 600) || status=1
"$top/scripts/sanitize.sh" || status=1
exit $status
