# Shared by the scripts: packages, build trees, the private Wine prefix, the demo.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
JOBS="${JOBS:-$(nproc)}"
# Wine turns a folder's mode bits into its DACL, and the programs refuse to run the service from a
# folder others may write to: folders made during the run must not be group- or world-writable.
umask 022

log() { printf '\033[1m== %s\033[0m\n' "$*"; }

source "$ROOT/scripts/lib/packages.sh"
source "$ROOT/scripts/lib/build.sh"
source "$ROOT/scripts/lib/wine.sh"
source "$ROOT/scripts/lib/demo.sh"
