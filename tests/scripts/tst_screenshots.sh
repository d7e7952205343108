#!/usr/bin/env bash
# scripts/screenshots.sh and the screenshot tool it drives, offscreen and without writing docs/:
# its options, two pictures remade into a folder of their own, and a window that shows a key of
# the language file refused, naming the screen and the text, with nothing written.
# Usage: tst_screenshots.sh SCREENSHOTS_SH BUILD_DIR. Every wait is bounded.
set -uo pipefail
script=$1
build=$2
docs=$(cd "$(dirname "$script")/../docs" && pwd)
work=$(mktemp -d)
failures=0
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL   : $1"
  failures=$((failures + 1))
}
pass() { echo "PASS   : $1"; }
show() { sed 's/^/    /' "$work/out"; }

# The script with the given settings (NAME=VALUE), then its arguments; output in $work/out.
shots() {
  local settings=()
  while [ $# -gt 0 ] && [[ "$1" == *=* ]]; do
    settings+=("$1")
    shift
  done
  status=0
  env QT_QPA_PLATFORM=offscreen KELVARO_RUN_ONLY=1 KELVARO_BUILD_DIR="$build" "${settings[@]}" \
    timeout --kill-after=5 120 bash "$script" "$@" >"$work/out" 2>&1 || status=$?
}

shots KELVARO_DOCS="$work/none" --bogus
if [ "$status" -eq 2 ] && grep -q "^screenshots: unknown option '--bogus'" "$work/out" && grep -q '^Usage:' "$work/out"; then
  pass "unknown option refused with the usage"
else
  fail "unknown option: exit $status"
  show
fi
shots KELVARO_DOCS="$work/none" no-such-picture.png
if [ "$status" -eq 2 ] && grep -q "no picture of docs/ is called 'no-such-picture.png'; they are: .*calculator.png" "$work/out"; then
  pass "an unknown picture is refused, the pictures named"
else
  fail "unknown picture: exit $status"
  show
fi
[ -e "$work/none" ] && fail "a refused run wrote its folder"

# Two pictures remade into a folder of their own; docs/ is left as it is.
before=$(sha256sum "$docs/calculator.png" "$docs/update.png")
shots KELVARO_DOCS="$work/docs" calculator.png update.png
if [ "$status" -ne 0 ]; then
  fail "remaking two pictures: exit $status"
  show
elif ! python3 - "$work/docs/calculator.png" 984 800 "$work/docs/update.png" 480 800 <<'PY'; then
import struct, sys
args = sys.argv[1:]
for at in range(0, len(args), 3):
    data = open(args[at], "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", args[at]
    size = struct.unpack(">II", data[16:24])
    assert size == (int(args[at + 1]), int(args[at + 2])), (args[at], size)
PY
  fail "remaking two pictures: not the pictures expected"
elif [ "$(ls "$work/docs")" != "$(printf 'calculator.png\nupdate.png')" ]; then
  fail "remaking two pictures: the folder holds $(ls "$work/docs" | tr '\n' ' ')"
elif [ "$(sha256sum "$docs/calculator.png" "$docs/update.png")" != "$before" ]; then
  fail "remaking two pictures into a folder of their own changed docs/"
else
  pass "two pictures remade, each checked, docs/ untouched"
fi

# A window that shows a key: a key typed into the sign-in form reads as one.
status=0
QT_QPA_PLATFORM=offscreen timeout --kill-after=5 60 "$build/tests/app/kelvaro_screenshot" --view ConnectionView \
  --tap btnLogin --type username=invalidpassword --shot --out "$work/key.png" >"$work/out" 2>&1 || status=$?
if [ "$status" -ne 1 ]; then
  fail "a shown key: exit $status, not 1"
  show
elif ! grep -q "connectionView, shot 1) shows a language key: « invalidpassword » (username)" "$work/out"; then
  fail "a shown key: the screen and the text are not named"
  show
elif [ -e "$work/key.png" ]; then
  fail "a shown key: the picture was written all the same"
else
  pass "a window showing a language key is refused, naming the screen and the text"
fi

echo "Totals: $failures failed"
[ $failures -eq 0 ]
