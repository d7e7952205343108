#!/usr/bin/env bash
# `cmake --install` of a built tree: the application, the service and kelvaro-mix land in bin/, and the
# installed kelvaro-mix answers on its own, away from the build tree (its French texts are built in).
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for program in kelvaro kelvaro-service kelvaro-mix; do
  if [ ! -x "$prefix/bin/$program" ]; then
    echo "FAIL: $program is not installed in $prefix/bin" >&2
    exit 1
  fi
done
cd "$prefix"
out=$("$prefix/bin/kelvaro-mix" --volume 100 --strength 3 --ratio 30/70 --base 20:50/50 --flavour 15 --json)
# 100 ml at 3 mg/ml from a 20 mg/ml base: 15 ml of base.
if ! grep -q '"kind": *"base"' <<< "$out" || ! grep -q '"feasible": *true' <<< "$out"; then
  echo "FAIL: the installed kelvaro-mix answered: $out" >&2
  exit 1
fi
set +e
err=$("$prefix/bin/kelvaro-mix" --volume -5 2>&1 > /dev/null)
code=$?
set -e
if [ "$code" -ne 2 ] || [ -z "$err" ]; then
  echo "FAIL: a negative volume gave exit $code and: $err" >&2
  exit 1
fi
echo "PASS: installed kelvaro, kelvaro-service and kelvaro-mix; kelvaro-mix answers from $prefix"
