#!/bin/sh
# The real program under X with its own session bus and per-user folders: it starts and opens
# its window "Halvoran" (its WM_CLASS the identifier, as the desktop entry's StartupWMClass),
# keeps its log file and writes no settings file at start; a later launch is handed over to it
# and ends with 0 while the first one keeps running.
# Usage: real_binary_test.sh PATH_TO_halvoran_desktop IDENTIFIER
set -eu
bin=$1
identifier=$2
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a "$0" "$@"; fi
if [ -z "${HALVORAN_TEST_BUS:-}" ]; then HALVORAN_TEST_BUS=1 exec dbus-run-session -- "$0" "$@"; fi

home=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- stderr:"; cat "$home/stderr" || true; exit 1; }

export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$home/run"

"$bin" >"$home/stdout" 2>"$home/stderr" &
pid=$!

# Wait for the main window (at most about a minute).
tries=0
until xdotool search --name '^Halvoran$' >/dev/null 2>&1; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
  tries=$((tries + 1))
  [ "$tries" -lt 600 ] || fail "no window titled Halvoran"
  sleep 0.1
done

kill -0 "$pid" 2>/dev/null || fail "the program is not running"
window=$(xdotool search --name '^Halvoran$' | head -n 1)
wm_class=$(xprop -id "$window" WM_CLASS)
[ "$wm_class" = "WM_CLASS(STRING) = \"$identifier\", \"$identifier\"" ] || fail "window class: $wm_class"
[ ! -e "$XDG_CONFIG_HOME/$identifier/settings.json" ] || fail "settings.json written at start"
[ -f "$XDG_DATA_HOME/$identifier/logs/halvoran-desktop.log" ] || fail "no log file"

# A later launch hands over and ends with 0; the first instance goes on.
"$bin" >/dev/null 2>&1 || fail "the later launch ended with $?"
kill -0 "$pid" 2>/dev/null || fail "the first instance ended after the later launch"
echo "PASS"
