# The Debian packages the build and the tests need, installed when missing.
# shellcheck shell=bash

PACKAGES=(
    cmake ninja-build g++ pkg-config
    g++-mingw-w64-x86-64-posix mingw-w64-tools
    nlohmann-json3-dev libexpected-dev libfmt-dev googletest libbenchmark-dev
    clang-14 libclang-rt-14-dev clang-format-14
    wine wine64 fonts-wine xvfb xauth x11-utils fonts-wqy-microhei fonts-dejavu-core imagemagick
    nsis wixl msitools
)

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

