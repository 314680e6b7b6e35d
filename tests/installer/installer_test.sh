#!/usr/bin/env bash
# The setup program in a throwaway Wine prefix: silent install, then silent uninstall.
#   tests/installer/installer_test.sh SETUP.exe PIPECALL.exe [FAILING_SETUP.exe]
# FAILING_SETUP.exe is a package whose service program fails its --install: the setup must say so
# through its exit code.
# Needs a display (DISPLAY). Exits non-zero on the first check that fails.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"

setup="$1"
pipecall="$2"
failing_setup="${3:-}"
export WINEPREFIX="$BUILD/wine-installer"
trap 'wineserver -k 2>/dev/null || true; rm -f "$check_output"' EXIT

source "$(dirname "$0")/lib.sh"
fresh_prefix

app="$c/Program Files/Brivel"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brivel'
shortcut="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Brivel.lnk"
cp "$setup" "$c/setup.exe"
cp "$pipecall" "$c/pipecall.exe"
ping_svc() { wine 'C:\pipecall.exe' ping </dev/null 2>/dev/null | grep -q '"ok":true'; }

# Slashes and equals signs as in a base64 secret.
secret="nsis-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')/Ab+c=="

trace="$BUILD/setup-trace.txt"
: >"$trace"

log "silent install with a configuration the service program refuses"
traced refused wine 'C:\setup.exe' /S /CONTROLLER=203.0.113.5 /NETWORK=office "/SECRET=$secret" /PORT=99999
check "setup exits with 2" test $? -eq 2
check "the step ran and was refused" started refused 'brivel-preset-step\.exe' --preset
check "nothing installed" test ! -e "$app/BrivelSvc.exe" -a ! -e "$app"
check "no service registered" sh -c "! wine reg query 'HKLM\\System\\CurrentControlSet\\Services\\BrivelSvc' </dev/null"
check "no configuration saved" test ! -e "$c/ProgramData/Brivel/config.json"

log "silent install with a configuration (every command line it starts traced)"
traced install wine 'C:\setup.exe' /S /CONTROLLER=203.0.113.5 /NETWORK=office "/SECRET=$secret" /PROTOCOL=udp
check "setup exits with 0" test $? -eq 0
[ -f "$app/BrivelSvc.exe" ] || { echo "nothing installed"; exit 1; }
for f in BrivelSvc.exe BrivelClient.exe brivel-core.exe brivel-cli.exe uninstall.exe \
    policy/Brivel.admx policy/zh-CN/Brivel.adml policy/en-US/Brivel.adml; do
    check "installed $f" test -f "$app/$f"
done
check "service registered" sh -c "wine reg query 'HKLM\\System\\CurrentControlSet\\Services\\BrivelSvc' </dev/null"
check "service answers ping" wait_for 60 ping_svc
check "Uninstall key: DisplayName" test "$(reg_value "$uninstall_key" DisplayName)" = "Brivel"
check "Uninstall key: DisplayVersion" test "$(reg_value "$uninstall_key" DisplayVersion)" = "0.5.10"
check "Uninstall key: Publisher" test -n "$(reg_value "$uninstall_key" Publisher)"
check "Uninstall key: InstallLocation" test "$(reg_value "$uninstall_key" InstallLocation)" = 'C:\Program Files\Brivel'
check "Uninstall key: UninstallString" test "$(reg_value "$uninstall_key" UninstallString)" = '"C:\Program Files\Brivel\uninstall.exe"'
check "Uninstall key: EstimatedSize" sh -c "test \$(( $(reg_value "$uninstall_key" EstimatedSize) )) -gt 1000"
check "Start-menu shortcut" test -f "$shortcut"
check "service data directory" test -f "$c/ProgramData/Brivel/ipc.token"
cfg=$(call getConfig)
check "getConfig shows the given configuration" grep -q '"controller":"203.0.113.5".*"network":"office".*"protocol":"udp"' <<<"$cfg"
check_configured "$secret" 'setup\.exe' install 'brivel-preset-step\.exe'
# The step runs from the programs' folder (only administrators may change it), never from the
# setup's plug-ins folder in the administrator's %TEMP%, and is gone once it has run.
from_programs() { trace_section install | grep -a 'CreateProcessInternalW' | grep -a -- '--preset' |
    grep -aF 'Program Files\\Brivel\\brivel-preset-step.exe' >/dev/null; }
check "the preset step ran from the programs' folder" from_programs
check "no copy of it is left" test ! -e "$app/brivel-preset-step.exe"

# The installed window's operation copy (what an elevation prompt starts) reads the token the
# installed service wrote and is answered by it: one data root for the service and the window.
payload=$(printf '%s' '{"controller":"203.0.113.5","port":11010,"network":"office","secret":"installer-secret","vip":"","protocol":"udp"}' | base64 -w0)
wine 'C:\Program Files\Brivel\BrivelClient.exe' --op connect --payload "$payload" </dev/null >/dev/null 2>&1
check "installed client --op connect exits with 0" test $? -eq 0
core_up() { wine 'C:\pipecall.exe' status </dev/null 2>/dev/null | grep -Eq '"state":"(connecting|connected)"'; }
check "the service reports connecting or connected" wait_for 60 core_up
# An elevated copy takes its environment from the signed-in user's (HKCU\Environment, which that
# user's programs may write). Off a test machine the variables that move the data root and the pipe
# are ignored: a planted token and pipe name change nothing.
mkdir -p "$c/planted"
printf '%s' 'planted-token-0123456789abcdef0123456789abcdef' >"$c/planted/ipc.token"
BRIVEL_DATA_ROOT='C:\planted' BRIVEL_PIPE_NAME='\\.\pipe\brivel-planted' \
    wine 'C:\Program Files\Brivel\BrivelClient.exe' --op connect --payload "$payload" </dev/null >/dev/null 2>&1
check "an operation copy with planted variables still reaches the installed service" test $? -eq 0
wine 'C:\Program Files\Brivel\BrivelClient.exe' --op disconnect </dev/null >/dev/null 2>&1
check "installed client --op disconnect exits with 0" test $? -eq 0
# The stand-in core keeps its simulated peer table beside itself (and its temporary file, when it
# was ended in the middle of a write); the real core is not ours to clean up after, and
# the uninstaller removes only what the setup put there.
rm -f "$app"/brivel-standin-peers.json*

# The client's start at log-on, as it would have set it up.
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v BrivelClient /t REG_SZ \
    /d '"C:\Program Files\Brivel\BrivelClient.exe" --startup' /f </dev/null >/dev/null 2>&1
check "Run value set for the test" test -n "$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' BrivelClient)"

log "silent uninstall"
# The uninstaller runs from a copy of itself and returns at once; its work shows in the files.
wine 'C:\Program Files\Brivel\uninstall.exe' /S </dev/null >/dev/null 2>&1
check "uninstaller finishes" wait_for 120 test ! -e "$app/uninstall.exe"
check "program folder removed" wait_for 30 test ! -e "$app"
check "service gone" sh -c "! wine reg query 'HKLM\\System\\CurrentControlSet\\Services\\BrivelSvc' </dev/null"
check "pipe gone" sh -c "! wine 'C:\\pipecall.exe' ping </dev/null | grep -q '\"ok\":true'"
check "Uninstall key gone" sh -c "! wine reg query '$uninstall_key' </dev/null"
check "Start-menu shortcut gone" test ! -e "$shortcut"
check "Run value gone" test -z "$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' BrivelClient)"
check "data directory kept" test -f "$c/ProgramData/Brivel/ipc.token"

if [ -n "$failing_setup" ]; then
    log "silent install whose service registration fails"
    cp "$failing_setup" "$c/failing-setup.exe"
    # Its service program is the stand-in core, which says whether it was given a console window.
    mkdir -p "$app"
    printf 'STANDIN_CONSOLE_REPORT=C:\\consoles.txt\n' >"$app/standin.knobs"
    rm -f "$c/consoles.txt"
    wine 'C:\failing-setup.exe' /S </dev/null >/dev/null 2>&1
    check "setup exits with 2" test $? -eq 2
    check "the program files are still installed" test -f "$app/BrivelClient.exe"
    check "its step ran" grep -q 'console-window=' "$c/consoles.txt"
    check "the setup's steps run without a console window" sh -c "! grep -q 'console-window=1' '$c/consoles.txt'"
fi

finish installer
