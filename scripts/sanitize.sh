#!/usr/bin/env bash
# The service and its tests once more, built with clang under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (float-to-integer overflow included; KELVARO_SANITIZE in
# CMakeLists.txt) into build-sanitize/, and run on both engines. A sanitizer's report, in a test
# program or in a service that a test started, fails the run like a failing test. scripts/test.sh
# calls it after the other tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVARO_SANITIZE_BUILD_DIR:-$top/build-sanitize}

started=$(date +%s)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKELVARO_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target service-tests
built=$(date +%s)

# Every sanitized process writes its reports here (one file per process), so that a report from
# a service is seen even when the test that started it did not notice.
reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# intercept_tls_get_addr=0: on Debian 12's glibc, clang 14's runtime misreads the bounds of a
# small dynamic TLS block (of a library that the PostgreSQL driver loads), and its leak check then
# crashes at exit ("Tracer caught signal 11"). Such blocks come from malloc and are reached through
# the thread's own pointers, so the leak check still sees what they hold.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0:log_path=$reports/report"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/report"
export LSAN_OPTIONS="suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

status=0
(cd "$build" && ctest -R '^tst_service_' --output-on-failure -j "$(nproc)" --timeout 600) || status=1

shopt -s nullglob
found=("$reports"/report.*)
if [ ${#found[@]} -gt 0 ]; then
  for f in "${found[@]}"; do
    echo "sanitize: report of process ${f##*.}:"
    cat "$f"
  done
  echo "sanitize: ${#found[@]} sanitizer report(s): the run fails"
  status=1
fi
echo "sanitize: build $((built - started)) s, tests $(($(date +%s) - built)) s"
exit $status
