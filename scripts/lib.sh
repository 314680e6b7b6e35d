# Shared by the scripts: packages, build trees, the private Wine prefix.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
JOBS="${JOBS:-$(nproc)}"
# Wine turns a folder's mode bits into its DACL, and the programs refuse to run the service from a
# folder others may write to: folders made during the run must not be group- or world-writable.
umask 022

PACKAGES=(
    cmake ninja-build g++ pkg-config
    g++-mingw-w64-x86-64-posix mingw-w64-tools
    nlohmann-json3-dev libexpected-dev libfmt-dev googletest libbenchmark-dev
    clang-14 libclang-rt-14-dev
    wine wine64 fonts-wine xvfb xauth x11-utils fonts-wqy-microhei fonts-dejavu-core imagemagick
    nsis
)

log() { printf '\033[1m== %s\033[0m\n' "$*"; }

# Installs the Debian packages that are missing (needs root on a fresh machine).
ensure_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure_tree DIR [cmake args...]
configure_tree() {
    local dir="$1"; shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    fi
}

build_native() {  # the native tree with ASan + UBSan
    configure_tree "$BUILD/native" -DCMAKE_BUILD_TYPE=Debug -DBRIVEL_SANITIZE=address,undefined
    ninja -C "$BUILD/native" -j "$JOBS" "$@"
}

build_tsan() {
    configure_tree "$BUILD/tsan" -DCMAKE_BUILD_TYPE=Debug -DBRIVEL_SANITIZE=thread
    ninja -C "$BUILD/tsan" -j "$JOBS" "$@"
}

build_fuzz() {  # the libFuzzer targets, built by clang with ASan + UBSan
    CC=clang-14 CXX=clang++-14 configure_tree "$BUILD/fuzz" -DCMAKE_BUILD_TYPE=Release -DBRIVEL_FUZZ=ON
    ninja -C "$BUILD/fuzz" -j "$JOBS" "$@"
}

build_release() {  # native, optimised, no sanitizers: benchmarks and figures of the plain service
    configure_tree "$BUILD/bench" -DCMAKE_BUILD_TYPE=Release -DBRIVEL_BUILD_TESTS=OFF -DBRIVEL_BUILD_BENCH=ON
    ninja -C "$BUILD/bench" -j "$JOBS" "$@"
}

build_windows() {
    configure_tree "$BUILD/windows" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
    ninja -C "$BUILD/windows" -j "$JOBS" "$@"
}

# The deliverables, from the Windows tree.
stage_dist() {
    mkdir -p "$ROOT/dist/standin"
    local bin="$BUILD/windows/bin"
    cp "$bin/BrivelSvc.exe" "$ROOT/dist/"
    [ -f "$bin/BrivelClient.exe" ] && cp "$bin/BrivelClient.exe" "$ROOT/dist/"
    cp "$bin/brivel-core.exe" "$bin/brivel-cli.exe" "$ROOT/dist/standin/"
}

export WINEPREFIX="$BUILD/wine"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# A private prefix, booted once; then a persistent wineserver and a warm-up run whose background
# services do not inherit anyone's output (else readers like ctest wait forever).
wine_start() {
    if [ ! -f "$WINEPREFIX/.brivel-ready" ]; then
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
        wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Consolas' /t REG_SZ \
            /d 'DejaVu Sans Mono' /f </dev/null >/dev/null 2>&1
        # A crashing program must end, not wait behind a crash dialog.
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
        wine winecfg -v win10 </dev/null >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.brivel-ready"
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

# The product's version: project(VERSION) in CMakeLists.txt, the one place it is written.
brivel_version() { sed -n 's/^project(Brivel VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt"; }

winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

# The widget gallery, captured to build/gallery.png, and at 150 % to build/gallery-150.png.
gallery_capture() {
    local bmp="$BUILD/gallery.bmp" dpi name
    for dpi in 96 144; do
        name=gallery; [ $dpi = 96 ] || name=gallery-150
        rm -f "$bmp"
        wine "$(winpath "$BUILD/windows/bin/brivel-gallery.exe")" "$(winpath "$bmp")" $dpi </dev/null >/dev/null 2>&1 ||
            return 1
        convert "$bmp" "$BUILD/$name.png" && rm -f "$bmp"
    done
}

# The demo: the service in console mode with the stand-in core and a demo configuration, the client
# window connected to it, and a screenshot in build/demo.png. Needs wine_start and a display.
# DEMO_KEEP=1 leaves everything running until Enter is pressed.
DEMO_SVC_PID=""
DEMO_CLIENT_PID=""
demo_run() {
    local demo="$BUILD/demo" app="$BUILD/demo/app" data="$BUILD/demo/ProgramData"
    rm -rf "$demo"
    mkdir -p "$app" "$data"
    cp "$ROOT/dist/BrivelSvc.exe" "$ROOT/dist/BrivelClient.exe" "$ROOT"/dist/standin/*.exe \
        "$BUILD/windows/bin/brivel-pipecall.exe" "$app/"
    export BRIVEL_PIPE_NAME='\\.\pipe\brivel-demo'
    local env="set BRIVEL_DATA_ROOT=$(winpath "$data/Brivel")&& set BRIVEL_PIPE_NAME=$BRIVEL_PIPE_NAME&&"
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
    local win
    win=$(xwininfo -root -tree 2>/dev/null | grep '"Brivel Client"' | head -1 | awk '{print $1}' || true)
    if [ -n "$win" ]; then
        import -window "$win" "$BUILD/demo.png"
    else
        import -window root "$BUILD/demo.png"
    fi
    log "screenshot saved: $BUILD/demo.png"

    # The same window moved to a monitor at 150 %.
    if wine "$(winpath "$BUILD/windows/bin/brivel-dpinudge.exe")" "Brivel Client" 144 </dev/null >/dev/null 2>&1; then
        sleep 2  # let it paint at the new size
        if [ -n "$win" ]; then import -window "$win" "$BUILD/demo-150.png"; else import -window root "$BUILD/demo-150.png"; fi
        log "screenshot saved: $BUILD/demo-150.png"
    else
        log "could not move the window to 150 % (no 150 % screenshot)"
    fi
}

demo_stop() {
    [ -n "$DEMO_CLIENT_PID" ] && kill "$DEMO_CLIENT_PID" 2>/dev/null || true
    [ -n "$DEMO_SVC_PID" ] && kill "$DEMO_SVC_PID" 2>/dev/null || true
    wine sc delete BrivelSvc </dev/null >/dev/null 2>&1 || true
}
