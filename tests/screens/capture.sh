#!/usr/bin/env bash
# The screenshots: the widget gallery (build/gallery.png, gallery-150.png) and the demo
# (build/demo.png, demo-150.png). Runs as the screens test of the Windows tree (needs the display
# and the Wine server of scripts/test).
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"

trap demo_stop EXIT
gallery_capture || { echo "gallery capture failed"; exit 1; }
log "saved $BUILD/gallery.png"
demo_run
demo_stop
[ -s "$BUILD/demo.png" ] || { echo "no demo screenshot"; exit 1; }
