# What the package tests share: a throwaway Wine prefix, checks that count failures, registry
# reads and bounded waits. Source after scripts/lib.sh.
# shellcheck shell=bash

failures=0
# A failed check shows the command it ran, its arguments as expanded (so a value compared with
# `test` is there to read) and the end of what it printed. (The output goes to a file, not a pipe:
# a Wine process the command starts may outlive it holding its output open.)
check_output="$(mktemp)"
check() {  # check "what" command...
    local what="$1"; shift
    if "$@" >"$check_output" 2>&1; then echo "  ok   $what"; return; fi
    echo "  FAIL $what"
    printf '       ran:' && printf ' %q' "$@" && echo
    tail -n 5 "$check_output" | sed 's/^/       | /'
    failures=$((failures + 1))
}
# (Read up to three times while nothing comes: on a loaded machine Wine now and then fails to start
# reg.exe at all, which would read as a missing value. A value that is there but wrong is not
# read again.)
reg_value() {  # reg_value KEY NAME → the value's data
    local try value
    for try in 1 2 3; do
        value=$(wine reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' |
            awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^  */, ""); print }')
        [ -n "$value" ] && break
    done
    printf '%s\n' "$value"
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
# Wine's +process trace of a command and of every process it starts (each CreateProcess records
# the command line), appended to the file $trace under a heading line: traced HEADING CMD... runs
# CMD so; trace_section HEADING prints what that run recorded. Nothing is sampled: a step that
# lives a millisecond is there as surely as one that lives a minute.
traced() {
    local heading="$1"; shift
    printf '== %s\n' "$heading" >>"$trace"
    WINEDEBUG=+process "$@" </dev/null >/dev/null 2>>"$trace"
}
trace_section() { awk -v h="== $1" '$0 == h { on = 1; next } /^== / { on = 0 } on' "$trace"; }
# Whether a traced section started a program with an argument (as the trace writes a command
# line: backslashes doubled, quotes escaped): started SECTION PROGRAM-REGEX ARG.
# (A filter reads to the end rather than stopping at the first match, as grep -q would: under
# pipefail the writer it leaves behind would fail the whole pipe.)
started() { trace_section "$1" | grep -a 'trace:process:CreateProcessInternalW' | grep -aE "$2(\\\\\")? $3" >/dev/null; }
# A request to the installed service with the installed token (pipecall.exe at C:\).
call() { wine 'C:\pipecall.exe' --token-file 'C:\ProgramData\Brivel\ipc.token' "$@" </dev/null 2>/dev/null; }

# The checks every package makes after an install with a configuration:
#   check_configured SECRET TYPED SECTION STEP
# the secret masked by getConfig and stored exactly, the service connecting with it, the preset
# step (program STEP, a regex) among the command lines the traced SECTION started, and the secret
# on none of them but the administrator's own (lines matching TYPED, with Wine's launchers of it).
check_configured() {
    local secret="$1" typed="$2" section="$3" step="$4" cfg
    cfg=$(call getConfig)
    masked() { grep -q '"secret":"[^"]*\*\*\*\*' <<<"$cfg" && ! grep -qF "$secret" <<<"$cfg"; }
    check "getConfig masks the secret" masked
    check "the secret is stored as given" grep -qF "\"secret\": \"$secret\"" "$c/ProgramData/Brivel/config.json"
    connecting() { call status | grep -Eq '"state":"(connecting|connected)"'; }
    check "the service connects with it" wait_for 60 connecting
    # The core's command line takes the secret, as its interface says; the core is SYSTEM's
    # child, which only SYSTEM and Administrators may open.
    elsewhere() {
        trace_section "$section" | grep -a 'trace:process:' | grep -aF "$secret" | grep -av "$typed" |
            grep -avF 'Brivel\\brivel-core.exe\" --network-name '
    }
    check "the secret is on no other process's command line" test -z "$(elsewhere)"
    check "the trace shows the preset step" started "$section" "$step" --preset
}

finish() {
    [ $failures -eq 0 ] && log "$1: all checks passed" || log "$1: $failures checks failed"
    exit $(( failures > 0 ))
}
