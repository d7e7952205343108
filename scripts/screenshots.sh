#!/usr/bin/env bash
# Remakes the pictures of docs/: every one of them, or those named. Each is taken from the real
# application: kelvaro_screenshot for the screens that need no member (calculator, update screen,
# start screen out of reach), the screens' UI tests for the others, each against the real service
# that it starts with the demo community. Everything runs under xvfb-run, where Mesa draws as a
# display does (QT_QPA_PLATFORM=offscreen runs it offscreen instead, for a quick look).
#
# Every captured window is checked first: when a text it shows is a key of the language file (a
# text the file lacks shows as its key), its taker fails, naming the screen and the text, and
# docs/ is left as it was. The pictures are written to docs/ only once all of them were taken.
# Settings: KELVARO_BUILD_DIR (build/), KELVARO_DOCS (where the pictures go: docs/),
# KELVARO_RUN_ONLY=1 (skip the set-up and the build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVARO_BUILD_DIR:-$top/build}
docs=${KELVARO_DOCS:-$top/docs}

# Each picture and what takes it: "tool ARGS..." runs kelvaro_screenshot (START_UNREACHABLE in
# its arguments stands for a service that accepts and never answers), "test NAME [ROW]" runs a
# UI test that keeps it in KELVARO_SCREENSHOTS.
takers() {
  cat <<'EOF'
calculator.png|tool --view CalculatorView --type XLEW_1_1_2=18 --type XLEW_1_2_2=3 --type XLEW_1_3_2=9 --type XLEW_1_4_2=22 --type XLEW_1_6_2=25 --shot --tap btnCalc --shot
update.png|tool --view UpdateView --shot
start-unreachable.png|tool --service START_UNREACHABLE --view StartView --shot --until btnRetry --shot
start.png|test tst_connectionui
connection.png|test tst_connectionui
feed.png|test tst_connectionui
publish-recipe.png|test tst_addrecetteui
publish-news.png|test tst_addrecetteui
profile-recipes.png|test tst_profilui
profile-friends.png|test tst_profilui
node.png|test tst_nodeui
wall.png|test tst_murui
messages-timeline.png|test tst_messagesui
messages-write.png|test tst_messagesui
search-recipes.png|test tst_searchui
search-people.png|test tst_searchui
atelier.png|test tst_mixbenchui
draft-offer.png|test tst_draftsui
phone-connection.png|test tst_phoneui densities:phone 480 dpi, ratio 3
phone-connection-login.png|test tst_phoneui densities:phone 480 dpi, ratio 3
phone-feed.png|test tst_phoneui densities:phone 480 dpi, ratio 3
phone-calculator.png|test tst_phoneui densities:phone 480 dpi, ratio 3
phone-messages.png|test tst_phoneui densities:phone 480 dpi, ratio 3
phone-search.png|test tst_phoneui densities:phone 480 dpi, ratio 3
phone-publish.png|test tst_phoneui densities:phone 480 dpi, ratio 3
phone-profile.png|test tst_phoneui densities:phone 480 dpi, ratio 3
phone-node.png|test tst_phoneui densities:phone 480 dpi, ratio 3
phone-wall.png|test tst_phoneui densities:phone 480 dpi, ratio 3
phone-atelier.png|test tst_phoneui densities:phone 480 dpi, ratio 3
EOF
}

usage() {
  cat <<'EOF'
Usage: scripts/screenshots.sh [--help] [PICTURE.png...]
Remakes the pictures of docs/ (all of them, or those named) from the real application, checking
that no captured window shows a key of the language file. Settings: KELVARO_BUILD_DIR (build/),
KELVARO_DOCS (docs/), KELVARO_RUN_ONLY=1 (skip the set-up and the build).
EOF
}

wanted=()
for argument in "$@"; do
  case $argument in
    -h | --help)
      usage
      exit 0 ;;
    -*)
      echo "screenshots: unknown option '$argument'" >&2
      usage >&2
      exit 2 ;;
    *)
      if ! takers | grep -q "^$(printf '%s' "$argument" | sed 's/[.[\*^$]/\\&/g')|"; then
        echo "screenshots: no picture of docs/ is called '$argument'; they are: $(takers | cut -d'|' -f1 | tr '\n' ' ')" >&2
        exit 2
      fi
      wanted+=("$argument") ;;
  esac
done
[ ${#wanted[@]} -eq 0 ] && mapfile -t wanted < <(takers | cut -d'|' -f1)

# Every picture docs/ holds has its taker here: none is left behind, out of date.
while IFS= read -r held; do
  name=$(basename "$held")
  if ! takers | grep -q "^$name|"; then
    echo "screenshots: nothing here remakes docs/$name; add its taker to $0" >&2
    exit 1
  fi
done < <(find "$top/docs" -maxdepth 1 -name '*.png' | sort)

# What takes the wanted pictures: each tool line once per picture, each test once.
tools=()
tests=()
for picture in "${wanted[@]}"; do
  taker=$(takers | grep "^$picture|" | cut -d'|' -f2)
  case $taker in
    tool\ *) tools+=("$picture|${taker#tool }") ;;
    test\ *)
      already=0
      for t in "${tests[@]}"; do [ "$t" = "${taker#test }" ] && already=1; done
      [ $already -eq 0 ] && tests+=("${taker#test }") ;;
  esac
done

if [ "${KELVARO_RUN_ONLY:-0}" != 1 ]; then
  "$top/scripts/setup.sh"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
  targets=(kelvaro_screenshot kelvaro-service)
  for t in "${tests[@]}"; do targets+=("${t%% *}"); done
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fi

offscreen=0
[ "${QT_QPA_PLATFORM:-}" = offscreen ] && offscreen=1
if [ $offscreen -eq 0 ] && ! command -v xvfb-run >/dev/null; then
  echo "screenshots: xvfb-run is missing: install it with scripts/setup.sh" >&2
  exit 1
fi
# A program on a display of its own, 1280×1024 like the pictures' references.
on_display() {
  if [ $offscreen -eq 1 ]; then
    "$@"
  else
    env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  fi
}

stage=$(mktemp -d)
listener_pid=
cleanup() {
  [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null
  rm -rf "$stage"
}
trap cleanup EXIT

failed=()
# A taker's output, kept, and what it said when it failed.
report() {
  local what=$1 log=$2
  echo "screenshots: $what failed:" >&2
  # Qt Test's failures (the line and where), or the tool's own message.
  grep -A1 -E '^FAIL!|kelvaro_screenshot:' "$log" | sed 's/^/    /' >&2 || tail -n 20 "$log" | sed 's/^/    /' >&2
  failed+=("$what")
}

for entry in "${tools[@]}"; do
  picture=${entry%%|*}
  read -r -a arguments <<< "${entry#*|}"
  for k in "${!arguments[@]}"; do
    if [ "${arguments[$k]}" = START_UNREACHABLE ]; then
      # A port that takes the connection and never answers: the start screen waits, then gives up.
      if [ -z "$listener_pid" ]; then
        port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
        python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(16); held = []
while True: held.append(s.accept()[0])
' "$port" &
        listener_pid=$!
        for _ in $(seq 1 50); do
          (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
          sleep 0.1
        done
      fi
      arguments[$k]="http://127.0.0.1:$port/"
    fi
  done
  echo "screenshots: $picture (kelvaro_screenshot ${arguments[*]})"
  if ! on_display "$build/tests/app/kelvaro_screenshot" "${arguments[@]}" --out "$stage/$picture" \
      >"$stage/$picture.log" 2>&1; then
    report "$picture" "$stage/$picture.log"
  fi
done

for entry in "${tests[@]}"; do
  read -r name row <<< "$entry"
  echo "screenshots: $name${row:+ \"$row\"}"
  arguments=()
  [ -n "$row" ] && arguments+=("$row")
  log="$stage/$name.log"
  if [ "$name" = tst_phoneui ]; then
    # It starts the virtual screens of each density itself.
    status=0
    KELVARO_SCREENSHOTS="$stage" "$build/tests/app/$name" "${arguments[@]}" >"$log" 2>&1 || status=$?
  else
    status=0
    KELVARO_SCREENSHOTS="$stage" on_display "$build/tests/app/$name" "${arguments[@]}" >"$log" 2>&1 || status=$?
  fi
  [ $status -eq 0 ] || report "$name" "$log"
done

# Each wanted picture was taken, by the taker that says it takes it.
for picture in "${wanted[@]}"; do
  if [ ! -s "$stage/$picture" ]; then
    case " ${failed[*]} " in
      *" $picture "*) ;;
      *) echo "screenshots: $picture was not taken" >&2; failed+=("$picture") ;;
    esac
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "screenshots: nothing written to $docs (failed: ${failed[*]})" >&2
  exit 1
fi
mkdir -p "$docs"
for picture in "${wanted[@]}"; do
  cp "$stage/$picture" "$docs/$picture"
done
echo "screenshots: ${#wanted[@]} picture(s) written to $docs"
