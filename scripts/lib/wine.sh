# The private Wine prefix, its server and desktop, and a virtual display.
# shellcheck shell=bash

export WINEPREFIX="$BUILD/wine"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# A private prefix, booted once; then a persistent wineserver and a warm-up run whose background
# services do not inherit anyone's output (else readers like ctest wait forever).
wine_start() {
    if [ ! -f "$WINEPREFIX/.brivel-ready-3" ]; then
        log "preparing the Wine prefix in $WINEPREFIX"
        rm -rf "$WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        wineboot -i </dev/null >/dev/null 2>&1 || true
        wineserver -w
        # Fonts with Chinese glyphs in place of the Windows ones (the UI face and the system
        # dialog faces that message boxes use).
        local face
        for face in 'Microsoft YaHei UI' 'Tahoma' 'MS Shell Dlg' 'MS Shell Dlg 2' 'Segoe UI'; do
            wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ \
                /d 'WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1
        done
        # The monospace face with Chinese glyphs too (the log window shows Chinese lines in it).
        wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Consolas' /t REG_SZ \
            /d 'WenQuanYi Micro Hei Mono' /f </dev/null >/dev/null 2>&1
        # A crashing program must end, not wait behind a crash dialog.
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
        wine winecfg -v win10 </dev/null >/dev/null 2>&1
        # A test machine: the programs honour BRIVEL_DATA_ROOT and BRIVEL_PIPE_NAME only where an
        # administrator set this (the tests and the demo give every run a data root and pipe of its
        # own). Nothing else sets it; the package tests' throwaway prefixes go without.
        wine reg add 'HKLM\Software\Brivel' /v Testing /t REG_DWORD /d 1 /f </dev/null >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.brivel-ready-3"
    fi
    wineserver -p </dev/null >/dev/null 2>&1 || true  # fails when one is already running
    wine wineboot </dev/null >/dev/null 2>&1 || true
    # The desktop process starts with the first program that touches a window and inherits its
    # output handles, so a test reading a GUI child's output would wait for it forever; and Wine
    # ends it soon after its last user. Start it here with nowhere to write, and keep one user
    # alive for the session. (Needs DISPLAY set: call x_start first.)
    wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true  # returns once it is up
    local keeper="$BUILD/windows/bin/desktop_keeper.exe"
    if [ -f "$keeper" ]; then
        wine "$keeper" </dev/null >/dev/null 2>&1 &
        sleep 1  # it attaches while the desktop still waits out its close timeout
    fi
}

wine_stop() {
    WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
}

# Starts Xvfb on a free display unless one is usable; sets DISPLAY.
XVFB_PID=""
x_start() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1920x1440x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "Xvfb did not start" >&2
    return 1
}

x_stop() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}

winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

