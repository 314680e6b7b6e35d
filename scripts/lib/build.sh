# The build trees, one CMake preset each (CMakePresets.json), and the deliverables in dist/.
# shellcheck shell=bash

# build_tree PRESET [targets...]: configures (every time, so a changed preset takes effect; quick
# once the cache exists) and builds.
build_tree() {
    local preset="$1"; shift
    (cd "$ROOT" && cmake --preset "$preset" >/dev/null)
    if [ $# -gt 0 ]; then
        (cd "$ROOT" && cmake --build --preset "$preset" -j "$JOBS" --target "$@")
    else
        (cd "$ROOT" && cmake --build --preset "$preset" -j "$JOBS")
    fi
}

build_native() { build_tree native "$@"; }    # ASan + UBSan
build_tsan() { build_tree tsan "$@"; }
build_fuzz() { build_tree fuzz "$@"; }        # clang, ASan + UBSan, libFuzzer
build_release() { build_tree bench "$@"; }    # optimised, no sanitizers: benchmarks, the plain service
build_windows() { build_tree windows "$@"; }
# Clang's lock analysis of the Windows sources (the fuzz tree does the portable and POSIX ones):
# the libraries compiled, never linked or run.
build_locks_windows() { build_tree locks-windows "$@"; }

# The deliverables, from the Windows tree.
stage_dist() {
    mkdir -p "$ROOT/dist/standin"
    local bin="$BUILD/windows/bin"
    cp "$bin/BrivelSvc.exe" "$ROOT/dist/"
    [ -f "$bin/BrivelClient.exe" ] && cp "$bin/BrivelClient.exe" "$ROOT/dist/"
    cp "$bin/brivel-core.exe" "$bin/brivel-cli.exe" "$ROOT/dist/standin/"
    # The Group Policy template beside the programs.
    mkdir -p "$ROOT/dist/policy"
    cp -r "$ROOT/installer/policy/." "$ROOT/dist/policy/"
}

# The product's version: project(VERSION) in CMakeLists.txt, the one place it is written.
brivel_version() { sed -n 's/^project(Brivel VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt"; }

