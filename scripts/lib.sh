# Shared by the scripts: packages, build trees, the private Wine prefix.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
JOBS="${JOBS:-$(nproc)}"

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
        wine winecfg -v win10 </dev/null >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.brivel-ready"
    fi
    wineserver -p </dev/null >/dev/null 2>&1 || true  # fails when one is already running
    wine wineboot </dev/null >/dev/null 2>&1 || true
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
    Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "Xvfb did not start" >&2
    return 1
}

x_stop() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
