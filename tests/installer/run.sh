#!/usr/bin/env bash
# The setup program, built and tried: a silent install and uninstall in a throwaway Wine prefix,
# and a package whose service program fails --install. Runs as the installer test of the Windows
# tree (needs the display and the Wine server of scripts/test).
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"

"$ROOT/scripts/package" --core-dir "$ROOT/dist/standin"
# A package whose service program fails --install (the stand-in core refuses that option).
failing="$BUILD/package-failing"
rm -rf "$failing" && mkdir -p "$failing"
cp "$ROOT/dist/standin/brivel-core.exe" "$failing/BrivelSvc.exe"
cp "$ROOT/dist/BrivelClient.exe" "$failing/"
"$ROOT/scripts/package" --core-dir "$ROOT/dist/standin" --bin-dir "$failing" \
    --out "$failing/Brivel-Setup-failing.exe" >/dev/null
"$ROOT/tests/installer/installer_test.sh" "$ROOT/dist/Brivel-Setup-$(brivel_version).exe" \
    "$BUILD/windows/bin/brivel-pipecall.exe" "$failing/Brivel-Setup-failing.exe"
