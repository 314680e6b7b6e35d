#!/usr/bin/env bash
# The screenshots: the widget gallery (build/gallery.png, gallery-150.png) and the demo
# (build/demo.png, demo-150.png, demo-peer-menu.png, demo-logs.png, demo-managed.png), each shot the window's own
# picture. Runs as the screens test of the Windows tree (needs the display and the Wine server of
# scripts/test).
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"

trap demo_stop EXIT
gallery_capture || { echo "gallery capture failed"; exit 1; }
log "saved $BUILD/gallery.png"
demo_run
demo_stop

# Of the window and nothing else: the top-left pixel is the window's own (the hero banner's
# gradient starts at #4F46E5, the log window is white), not Wine's tray strip, which sits at the
# screen's top-left over the client's corner, nor anything else on the screen.
status=0
for shot in demo:4F46E5 demo-150:4F46E5 demo-peer-menu:4F46E5 demo-logs:FFFFFF demo-managed:4F46E5; do
    file="$BUILD/${shot%%:*}.png" want="${shot##*:}"
    if [ ! -s "$file" ]; then
        echo "no screenshot $file"
        status=1
        continue
    fi
    corner=$(convert "$file" -format '%[hex:p{0,0}]' info:)
    if [ "$corner" != "$want" ]; then
        echo "$file: top-left pixel #$corner, the window's own is #$want: not a picture of the window alone"
        status=1
    fi
done
exit $status
