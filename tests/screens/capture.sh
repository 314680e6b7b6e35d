#!/usr/bin/env bash
# The screenshots: the widget gallery (build/gallery.png, gallery-150.png, and with Windows' text
# size at 150 % and 225 %: gallery-text150.png, gallery-text225.png) and the demo
# (build/demo.png, demo-150.png, demo-peer-menu.png, demo-logs.png, demo-managed.png, demo-dark.png,
# demo-contrast.png), each shot the window's own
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
for shot in demo:4F46E5 demo-150:4F46E5 demo-peer-menu:4F46E5 demo-logs:FFFFFF demo-managed:4F46E5 demo-dark:3730A3 \
    gallery:F3F4F8 gallery-dark:15161E gallery-contrast:000000 gallery-text150:F3F4F8 gallery-text225:F3F4F8; do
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
# The looks other than light keep nothing of the light palette's page, and high contrast nothing of
# its accent either (no gradient, no tint: every colour is the system's).
light_left() { convert "$1" -fill black +opaque "#$2" -fill white -opaque "#$2" -format '%[fx:mean*w*h]' info:; }
for check in gallery-dark:F3F4F8 gallery-contrast:F3F4F8 gallery-contrast:4F46E5 gallery-contrast:8B5CF6; do
    file="$BUILD/${check%%:*}.png" colour="${check##*:}"
    [ -s "$file" ] || continue
    left=$(light_left "$file" "$colour")
    if [ "${left%.*}" != 0 ]; then
        echo "$file: $left pixels of the light look's #$colour"
        status=1
    fi
done
# A larger text size makes a larger gallery with other pixels: its fonts and rows grew.
for shot in gallery-text150 gallery-text225; do
    file="$BUILD/$shot.png"
    [ -s "$file" ] || continue
    plain=$(identify -format '%wx%h' "$BUILD/gallery.png") sized=$(identify -format '%wx%h' "$file")
    if [ "$plain" = "$sized" ]; then
        echo "$file: $sized, as large as the gallery at 100 % text: its rows did not grow"
        status=1
    fi
done
if [ -s "$BUILD/gallery-text150.png" ] && [ -s "$BUILD/gallery-text225.png" ] &&
    [ "$(identify -format '%wx%h' "$BUILD/gallery-text150.png")" = "$(identify -format '%wx%h' "$BUILD/gallery-text225.png")" ]; then
    echo "gallery-text150.png and gallery-text225.png are the same size: the text size made no difference"
    status=1
fi
exit $status
