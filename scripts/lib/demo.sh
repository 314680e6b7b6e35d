# The screenshots: the widget gallery and the demo (service, stand-in core and client).
# shellcheck shell=bash

# The widget gallery, captured to build/gallery.png, at 150 % to build/gallery-150.png, in the
# dark and high-contrast looks to build/gallery-dark.png and gallery-contrast.png, and with Windows'
# text size at 150 % and 225 % to build/gallery-text150.png and gallery-text225.png.
gallery_capture() {
    local bmp="$BUILD/gallery.bmp" shot name dpi look text
    for shot in gallery:96:light:100 gallery-150:144:light:100 gallery-dark:96:dark:100 \
        gallery-contrast:96:contrast:100 gallery-text150:96:light:150 gallery-text225:96:light:225; do
        IFS=: read -r name dpi look text <<<"$shot"
        rm -f "$bmp"
        wine "$(winpath "$BUILD/windows/bin/brivel-gallery.exe")" "$(winpath "$bmp")" "$dpi" "$look" "$text" \
            </dev/null >/dev/null 2>&1 || return 1
        convert "$bmp" "$BUILD/$name.png" && rm -f "$bmp"
    done
}

# A picture of a client window as it paints itself (brivel-winshot), so nothing else on the screen
# shows in it: without a taskbar Wine puts its own tray strip at the screen's top-left, over the
# window's corner, where a copy of the screen would catch it.
#   window_shot TITLE OUT.png [--menu]     --menu: with its open popup menu drawn where it is
window_shot() {
    local bmp="${2%.png}.bmp" opt=()
    [ "${3:-}" = --menu ] && opt=(--menu)
    rm -f "$bmp" "$2"
    wine "$(winpath "$BUILD/windows/bin/brivel-winshot.exe")" "${opt[@]}" "$1" "$(winpath "$bmp")" \
        </dev/null >/dev/null 2>&1 || return 1
    convert "$bmp" "$2" && rm -f "$bmp"
}

# The demo: the service in console mode with the stand-in core and a demo configuration, the client
# window connected to it, and screenshots of its windows in build/demo*.png. Needs wine_start and a
# display. DEMO_KEEP=1 leaves everything running until Enter is pressed.
DEMO_SVC_PID=""
DEMO_CLIENT_PID=""
DEMO_LOGS_PID=""
demo_run() {
    local demo="$BUILD/demo" app="$BUILD/demo/app" data="$BUILD/demo/ProgramData"
    rm -rf "$demo"
    mkdir -p "$app" "$data"
    cp "$ROOT/dist/BrivelSvc.exe" "$ROOT/dist/BrivelClient.exe" "$ROOT"/dist/standin/*.exe \
        "$BUILD/windows/bin/brivel-pipecall.exe" "$app/"
    export BRIVEL_PIPE_NAME='\\.\pipe\brivel-demo'
    # The organisation's policy of the managed shot, on a key of the demo's own (the tests share
    # the prefix, and read the machine's key).
    local env="set BRIVEL_DATA_ROOT=$(winpath "$data/Brivel")&& set BRIVEL_PIPE_NAME=$BRIVEL_PIPE_NAME&&"
    env="$env set BRIVEL_POLICY_KEY=$DEMO_POLICY_KEY&&"
    wine reg delete "HKLM\\$DEMO_POLICY_KEY" /f </dev/null >/dev/null 2>&1 || true
    call() { wine "$(winpath "$app")\\brivel-pipecall.exe" "$@" </dev/null 2>/dev/null; }

    # Registered (so the client counts the service as installed) but run in the console here,
    # where its output can be seen.
    wine sc delete BrivelSvc </dev/null >/dev/null 2>&1 || true
    wine sc create BrivelSvc binPath= "$(winpath "$app")\\BrivelSvc.exe" start= demand </dev/null >/dev/null 2>&1

    log "starting BrivelSvc.exe --console (data in $data)"
    wine cmd /c "$env $(winpath "$app")\\BrivelSvc.exe --console" </dev/null >"$demo/service.out" 2>&1 &
    DEMO_SVC_PID=$!
    local i
    for i in $(seq 1 100); do call ping >/dev/null && break; sleep 0.3; done
    log "ping:    $(call ping)"
    log "connect: $(call --token-file "$(winpath "$data")\\Brivel\\ipc.token" connect \
        '{"controller":"203.0.113.5","port":11010,"network":"demo-net","secret":"demo-secret-1","vip":"","protocol":"udp"}')"

    log "starting BrivelClient.exe"
    wine cmd /c "$env $(winpath "$app")\\BrivelClient.exe" </dev/null >"$demo/client.out" 2>&1 &
    DEMO_CLIENT_PID=$!
    for i in $(seq 1 100); do
        call status | grep -q '"state":"connected"' && grep -q "window shown" "$app/client.log" 2>/dev/null && break
        sleep 0.3
    done
    sleep 4  # one more status poll of the client, so the window shows the peers
    log "status:  $(call status | cut -c1-160)…"
    if window_shot "Brivel Client" "$BUILD/demo.png"; then
        log "screenshot saved: $BUILD/demo.png"
    else
        log "the client window gave no picture (no screenshot)"
    fi

    # The same window moved to a monitor at 150 % (it lays itself out again before the nudge returns).
    if wine "$(winpath "$BUILD/windows/bin/brivel-dpinudge.exe")" "Brivel Client" 144 </dev/null >/dev/null 2>&1 &&
        window_shot "Brivel Client" "$BUILD/demo-150.png"; then
        log "screenshot saved: $BUILD/demo-150.png"
    else
        log "could not move the window to 150 % (no 150 % screenshot)"
    fi

    # The peer table's context menu on the first row: a menu is a window of its own, which the
    # client paints over its own picture where the menu is on the screen.
    local menu_shot=0
    if wine "$(winpath "$BUILD/windows/bin/brivel-peermenu.exe")" "Brivel Client" </dev/null >/dev/null 2>&1; then
        # The menu opens from the client's message loop: a few looks until it is there.
        for i in $(seq 1 50); do
            window_shot "Brivel Client" "$BUILD/demo-peer-menu.png" --menu && { menu_shot=1; break; }
            sleep 0.2
        done
        wine "$(winpath "$BUILD/windows/bin/brivel-peermenu.exe")" --close </dev/null >/dev/null 2>&1 || true
    fi
    if [ $menu_shot = 1 ]; then
        log "screenshot saved: $BUILD/demo-peer-menu.png"
    else
        log "could not open the peer menu (no menu screenshot)"
    fi

    # The log window, as the elevated "--op logs" copy shows it (Wine runs everything elevated).
    wine cmd /c "$env $(winpath "$app")\\BrivelClient.exe --op logs" </dev/null >"$demo/logs.out" 2>&1 &
    DEMO_LOGS_PID=$!
    local logwin=""
    for i in $(seq 1 100); do
        logwin=$(xwininfo -root -tree 2>/dev/null | grep '"Brivel 日志"' | head -1 | awk '{print $1}' || true)
        [ -n "$logwin" ] && break
        sleep 0.3
    done
    if [ -n "$logwin" ] && sleep 2 && window_shot "Brivel 日志" "$BUILD/demo-logs.png"; then  # after its first fetch
        log "screenshot saved: $BUILD/demo-logs.png"
    else
        log "the log window did not appear (no log window screenshot)"
    fi
    demo_table_and_tray "$app"
    demo_managed "$app"
    demo_looks "$app"
}

# The window in Windows' dark mode, switched while it runs as the Settings app switches it, and in
# high contrast ("High Contrast Black"); back to the light look afterwards (the tests share the
# prefix). Wine cannot turn high contrast on (SPI_SETHIGHCONTRAST is not there): then the contrast
# picture is the widget gallery's in that look.
demo_looks() {
    local app="$1" nudge="$BUILD/windows/bin/brivel-looknudge.exe" i
    if wine "$(winpath "$nudge")" dark </dev/null >/dev/null 2>&1; then
        for i in $(seq 1 50); do grep -q "look: dark" "$app/client.log" 2>/dev/null && break; sleep 0.2; done
        sleep 1  # painted
        if window_shot "Brivel Client" "$BUILD/demo-dark.png"; then
            log "screenshot saved: $BUILD/demo-dark.png"
        else
            log "the client window gave no picture (no dark screenshot)"
        fi
    fi
    wine "$(winpath "$nudge")" light </dev/null >/dev/null 2>&1 || true
    local contrast=0
    if wine "$(winpath "$nudge")" contrast </dev/null >/dev/null 2>&1; then
        for i in $(seq 1 50); do grep -q "look: high contrast" "$app/client.log" 2>/dev/null && break; sleep 0.2; done
        sleep 1
        window_shot "Brivel Client" "$BUILD/demo-contrast.png" && contrast=1
    fi
    wine "$(winpath "$nudge")" plain </dev/null >/dev/null 2>&1 || true
    if [ $contrast = 0 ]; then
        local bmp="$BUILD/demo-contrast.bmp"
        log "high contrast cannot be turned on here: the widget gallery in its colours stands in"
        if wine "$(winpath "$BUILD/windows/bin/brivel-gallery.exe")" "$(winpath "$bmp")" 96 contrast \
            </dev/null >/dev/null 2>&1 && convert "$bmp" "$BUILD/demo-contrast.png"; then
            contrast=1
        fi
        rm -f "$bmp"
    fi
    if [ $contrast = 1 ]; then
        log "screenshot saved: $BUILD/demo-contrast.png"
    else
        log "no high-contrast screenshot"
    fi
}

# The window of a managed machine: the organisation's policy sets the connection (the values the
# demo runs with, so nothing restarts), keeps it always on and names who manages it.
DEMO_POLICY_KEY='Software\Policies\Brivel\Demo'
demo_managed() {
    local app="$1" key="HKLM\\$DEMO_POLICY_KEY" i
    wine reg add "$key" /v Controller /t REG_SZ /d 203.0.113.5 /f </dev/null >/dev/null 2>&1
    wine reg add "$key" /v Network /t REG_SZ /d demo-net /f </dev/null >/dev/null 2>&1
    wine reg add "$key" /v Protocol /t REG_SZ /d udp /f </dev/null >/dev/null 2>&1
    wine reg add "$key" /v AlwaysOn /t REG_DWORD /d 1 /f </dev/null >/dev/null 2>&1
    wine reg add "$key" /v ManagedBy /t REG_SZ /d "Contoso IT" /f </dev/null >/dev/null 2>&1
    # The window says it took the policy in client.log at the next status poll.
    for i in $(seq 1 100); do
        grep -q 'managed footer="由 Contoso IT 管理" alwaysOn=true' "$app/client.log" 2>/dev/null && break
        sleep 0.3
    done
    sleep 1  # painted
    if window_shot "Brivel Client" "$BUILD/demo-managed.png"; then
        log "screenshot saved: $BUILD/demo-managed.png"
    else
        log "the client window gave no picture (no managed screenshot)"
    fi
    wine reg delete "$key" /f </dev/null >/dev/null 2>&1 || true
}

# More peers than the table has room for (its scroll bar), and the tray menu with its state line as
# the keyboard opens it at the icon: the window's own pictures, the menu drawn where it is.
demo_table_and_tray() {
    local app="$1" i shot=0
    echo "STANDIN_CORE_PEERS=14" >"$app/standin.knobs"  # the stand-in core's next table has 14
    for i in $(seq 1 50); do
        [ "$(call status | grep -o '"ip"' | wc -l)" -ge 14 ] && break
        sleep 0.3
    done
    sleep 4  # one more status poll of the client
    if window_shot "Brivel Client" "$BUILD/demo-peers-scroll.png"; then
        log "screenshot saved: $BUILD/demo-peers-scroll.png"
    else
        log "the client window gave no picture (no table screenshot)"
    fi
    if wine "$(winpath "$BUILD/windows/bin/brivel-peermenu.exe")" --tray "Brivel Client" </dev/null >/dev/null 2>&1; then
        # The menu opens from the client's message loop: a few looks until it is there.
        for i in $(seq 1 50); do
            window_shot "Brivel Client" "$BUILD/demo-tray-menu.png" --menu && { shot=1; break; }
            sleep 0.2
        done
        wine "$(winpath "$BUILD/windows/bin/brivel-peermenu.exe")" --close </dev/null >/dev/null 2>&1 || true
    fi
    if [ $shot = 1 ]; then
        log "screenshot saved: $BUILD/demo-tray-menu.png"
    else
        log "could not open the tray menu (no tray menu screenshot)"
    fi
}

demo_stop() {
    [ -n "$DEMO_LOGS_PID" ] && kill "$DEMO_LOGS_PID" 2>/dev/null || true
    [ -n "$DEMO_CLIENT_PID" ] && kill "$DEMO_CLIENT_PID" 2>/dev/null || true
    [ -n "$DEMO_SVC_PID" ] && kill "$DEMO_SVC_PID" 2>/dev/null || true
    wine sc delete BrivelSvc </dev/null >/dev/null 2>&1 || true
    wine reg delete "HKLM\\$DEMO_POLICY_KEY" /f </dev/null >/dev/null 2>&1 || true
}
