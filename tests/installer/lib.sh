# What the package tests share: a throwaway Wine prefix, checks that count failures, registry
# reads and bounded waits. Source after scripts/lib.sh.
# shellcheck shell=bash

failures=0
check() {  # check "what" command...
    local what="$1"; shift
    if "$@" >/dev/null 2>&1; then echo "  ok   $what"; else echo "  FAIL $what"; failures=$((failures + 1)); fi
}
reg_value() {  # reg_value KEY NAME → the value's data
    wine reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^  */, ""); print }'
}
# Waits (safety net only) until a command succeeds.
wait_for() {
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}
# A fresh prefix at $WINEPREFIX, its server kept running; its C: drive in $c.
fresh_prefix() {
    log "throwaway Wine prefix in $WINEPREFIX"
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
    wineserver -p </dev/null >/dev/null 2>&1 || true
    c="$WINEPREFIX/drive_c"
}
# Lists every process's command line into a file, over and over, while a package installs:
# watch_start FILE, then watch_stop.
watch_start() {
    watch_file="$1"
    : >"$watch_file"
    rm -f "$watch_file.done"
    ( while [ ! -e "$watch_file.done" ]; do ps -eo args >>"$watch_file"; sleep 0.05; done ) &
    watch_pid=$!
}
watch_stop() {
    touch "$watch_file.done"
    wait "$watch_pid"
    rm -f "$watch_file.done"
}
# A request to the installed service with the installed token (pipecall.exe at C:\).
call() { wine 'C:\pipecall.exe' --token-file 'C:\ProgramData\Brivel\ipc.token' "$@" </dev/null 2>/dev/null; }

# The checks every package makes after an install with a configuration:
#   check_configured SECRET TYPED SEEN
# the secret masked by getConfig and stored exactly, the service connecting with it, the preset
# step seen in the command lines watched into SEEN, and the secret on none of them but the
# administrator's own (lines matching TYPED, with Wine's launchers of it) and the core's, whose
# command line takes it as its interface says, as SYSTEM's child that only SYSTEM and
# Administrators may open.
check_configured() {
    local secret="$1" typed="$2" seen="$3" cfg
    cfg=$(call getConfig)
    masked() { grep -q '"secret":"[^"]*\*\*\*\*' <<<"$cfg" && ! grep -qF "$secret" <<<"$cfg"; }
    check "getConfig masks the secret" masked
    check "the secret is stored as given" grep -qF "\"secret\": \"$secret\"" "$c/ProgramData/Brivel/config.json"
    connecting() { call status | grep -Eq '"state":"(connecting|connected)"'; }
    check "the service connects with it" wait_for 60 connecting
    elsewhere() { grep -aF "$secret" "$seen" | grep -av "$typed" | grep -av '\\Brivel\\brivel-core\.exe --network-name '; }
    check "the secret is on no other process's command line" test -z "$(elsewhere)"
    check "the watch saw the preset step" grep -aq 'BrivelSvc.exe"\? --preset ' "$seen"
}

finish() {
    [ $failures -eq 0 ] && log "$1: all checks passed" || log "$1: $failures checks failed"
    exit $(( failures > 0 ))
}
