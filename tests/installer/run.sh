#!/usr/bin/env bash
# The packages, built and tried in throwaway Wine prefixes: the setup program (silent install and
# uninstall, a package whose service program fails --install) and the Windows Installer package
# (install with preset properties, the same version again, an upgrade, removal, failing installs).
# Runs as the installer test of the Windows tree (needs the display of scripts/test).
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
version=$(brivel_version)

"$ROOT/scripts/package" --core-dir "$ROOT/dist/standin"
# Packages whose service program fails --install (the stand-in core refuses that option).
failing="$BUILD/package-failing"
rm -rf "$failing" && mkdir -p "$failing"
cp "$ROOT/dist/standin/brivel-core.exe" "$failing/BrivelSvc.exe"
cp "$ROOT/dist/BrivelClient.exe" "$failing/"
"$ROOT/scripts/package" --core-dir "$ROOT/dist/standin" --bin-dir "$failing" \
    --out "$failing/Brivel-Setup-failing.exe" --msi-out "$failing/Brivel-failing.msi" >/dev/null
# The next version: the same programs, the service program's bytes told apart by a trailer.
next="$BUILD/package-next"
rm -rf "$next" && mkdir -p "$next"
cp "$ROOT/dist/BrivelSvc.exe" "$ROOT/dist/BrivelClient.exe" "$next/"
printf 'next version' >>"$next/BrivelSvc.exe"
"$ROOT/scripts/package" --core-dir "$ROOT/dist/standin" --bin-dir "$next" --only msi --version 0.5.11 \
    --msi-out "$next/Brivel-0.5.11-x64.msi" >/dev/null

pipecall="$BUILD/windows/bin/brivel-pipecall.exe"
status=0
"$ROOT/tests/installer/installer_test.sh" "$ROOT/dist/Brivel-Setup-$version.exe" "$pipecall" \
    "$failing/Brivel-Setup-failing.exe" || status=1
"$ROOT/tests/installer/msi_test.sh" "$ROOT/dist/Brivel-$version-x64.msi" "$next/Brivel-0.5.11-x64.msi" \
    "$next/BrivelSvc.exe" "$failing/Brivel-failing.msi" "$pipecall" || status=1
exit $status
