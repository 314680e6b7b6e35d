#!/usr/bin/env bash
# The window's day (client_day_tests.exe) in a throwaway Wine prefix: the service is installed,
# configured, stopped, stalled, killed and removed for real there, away from the prefix the other
# tests share.
#   tests/wine/day_test.sh BIN_DIR      (BIN_DIR holds client_day_tests.exe and the programs)
# Needs a display (DISPLAY).
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/../installer/lib.sh"

bin="$(cd "$1" && pwd)"
export WINEPREFIX="$BUILD/wine-day"
out=$(mktemp)
trap 'wineserver -k 2>/dev/null || true; rm -f "$out"' EXIT
fresh_prefix
# The desktop process Wine starts with the first window inherits the test's output: the output goes
# to a file, read once the test has ended, so nothing waits for that process to close it.
wine "$(winpath "$bin")\\client_day_tests.exe" </dev/null >"$out" 2>&1
code=$?
wineserver -k 2>/dev/null || true
cat "$out"
exit $code
