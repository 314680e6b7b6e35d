#!/usr/bin/env bash
# The Windows Installer package in a throwaway Wine prefix: a silent install with the preset
# properties, the same version again, an upgrade, a silent removal, and installs that must fail
# and leave nothing behind.
#   tests/installer/msi_test.sh MSI MSI_NEXT NEXT_SVC.exe MSI_FAILING PIPECALL.exe
# MSI_NEXT is version 0.5.11 holding NEXT_SVC.exe, a service program of other bytes; MSI_FAILING
# holds a service program whose --install fails.
# Needs a display (DISPLAY).
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/lib.sh"

msi=$(realpath "$1")
msi_next="$2"
next_svc="$3"
msi_failing="$4"
pipecall="$5"
export WINEPREFIX="$BUILD/wine-msi"
scratch=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$scratch" "$check_output"' EXIT
fresh_prefix

app="$c/Program Files/Brivel"
data="$c/ProgramData/Brivel"
# Windows puts a per-machine package's shortcut in the all-users Start menu; Wine's installer in
# that of the user who runs it.
shortcut="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Brivel.lnk"
wine_shortcut="$c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Brivel.lnk"
shortcut_made() { test -f "$shortcut" || test -f "$wine_shortcut"; }
service_key='HKLM\System\CurrentControlSet\Services\BrivelSvc'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
cp "$msi" "$c/brivel.msi"
cp "$msi_next" "$c/brivel-next.msi"
cp "$msi_failing" "$c/brivel-failing.msi"
cp "$pipecall" "$c/pipecall.exe"
ping_svc() { call ping | grep -q '"ok":true'; }
service_registered() { wine reg query "$service_key" </dev/null >/dev/null 2>&1; }
# The Add/Remove Programs entries named Brivel: one "key|version|publisher|location" line each.
arp_entries() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null | tr -d '\r' |
        awk '/^HKEY/ { key = $0 } $1 == "DisplayName" { name[key] = $3 } $1 == "DisplayVersion" { ver[key] = $3 }
             $1 == "Publisher" { pub[key] = $3 } $1 == "InstallLocation" { $1 = ""; $2 = ""; sub(/^  */, ""); loc[key] = $0 }
             END { for (k in name) if (name[k] == "Brivel") print k "|" ver[k] "|" pub[k] "|" loc[k] }'
}
# msiexec's exit code: Wine hands Unix only its low 8 bits (1603 → 67, 1638 → 102).
# Every run is traced (tests/installer/lib.sh), its section headed by the log's name.
trace="$BUILD/msi-trace.txt"
: >"$trace"
# A run that left no log at all never started (on a loaded machine Wine now and then fails to start
# a program): it did nothing, and is made again, so that a refusal is one the package made.
msiexec_run() {  # msiexec_run LOG ARGS...
    local log="$1" try status; shift
    rm -f "$c/$log"
    for try in 1 2 3; do
        traced "$log" wine msiexec "$@" /qn /l*v "C:\\$log"
        status=$?
        [ -e "$c/$log" ] && break
    done
    return $status
}
no_program_files() { test ! -e "$app/BrivelSvc.exe" -a ! -e "$app/BrivelClient.exe"; }

# Slashes and equals signs as in a base64 secret.
secret="msi-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')/Ab+c=="

log "the package's tables where wixl needs mending"
# (msiinfo writes a table's binary streams into the current folder.)
table() { (cd "$scratch" && msiinfo export "$msi" "$1" | tr -d '\r'); }
action_type() { table CustomAction | awk -F'\t' -v a="$1" '$1 == a { print $2 }'; }
for action in RollbackUninstallService RollbackInstallService DropPreset; do
    check "$action is a rollback action without impersonation (3393)" test "$(action_type "$action")" = 3393
done
for action in ApplyPreset InstallService UninstallService; do
    check "$action is deferred, without impersonation (3073)" test "$(action_type "$action")" = 3073
done
sequence_of() { table InstallExecuteSequence | awk -F'\t' -v a="$1" '$1 == a { print $3 }'; }
check "the older version is removed inside the transaction" \
    test "$(sequence_of RemoveExistingProducts)" -gt "$(sequence_of InstallInitialize)"
# Nothing may write the script between InstallInitialize and RemoveExistingProducts.
between() {
    table InstallExecuteSequence | awk -F'\t' -v lo="$(sequence_of InstallInitialize)" \
        -v hi="$(sequence_of RemoveExistingProducts)" '$3 + 0 > lo + 0 && $3 + 0 < hi + 0 { print $1 }'
}
check "nothing between InstallInitialize and RemoveExistingProducts" test -z "$(between)"
condition_of() { table InstallExecuteSequence | awk -F'\t' -v a="$1" '$1 == a { print $2 }'; }
check "a failed repair keeps the installed service" grep -q '^NOT Installed AND' <<<"$(condition_of RollbackInstallService)"
secure() { table Property | grep -q "^SecureCustomProperties	.*CONTROLLER;PORT;NETWORK;SECRET;VIP;PROTOCOL"; }
check "the configuration properties are secure" secure

log "silent install with the preset properties (every command line it starts traced)"
msiexec_run install.log /i 'C:\brivel.msi' CONTROLLER=203.0.113.5 NETWORK=office "SECRET=$secret" PROTOCOL=udp
check "msiexec /i exits with 0" test $? -eq 0
[ -f "$app/BrivelSvc.exe" ] || { echo "nothing installed"; sed -n '/Brivel:/p' "$c/install.log"; exit 1; }
for f in BrivelSvc.exe BrivelClient.exe brivel-core.exe brivel-cli.exe \
    policy/Brivel.admx policy/zh-CN/Brivel.adml policy/en-US/Brivel.adml; do
    check "installed $f" test -f "$app/$f"
done
check "Start-menu shortcut" shortcut_made
check "service registered" service_registered
check "service starts automatically" test "$(reg_value "$service_key" Start)" = 0x2
check "service runs as LocalSystem" test "$(reg_value "$service_key" ObjectName)" = LocalSystem
check "service runs the installed program, quoted" \
    test "$(reg_value "$service_key" ImagePath)" = '"C:\Program Files\Brivel\BrivelSvc.exe"'
check "service answers ping" wait_for 60 ping_svc
cfg=$(call getConfig)
check "getConfig shows the controller" grep -q '"controller":"203.0.113.5"' <<<"$cfg"
check "getConfig shows the network and protocol" grep -q '"network":"office".*"protocol":"udp"' <<<"$cfg"
check "the secret is not in the MSI log" sh -c "! grep -aqF '$secret' '$c/install.log'"
check_configured "$secret" 'brivel\.msi' install.log 'BrivelSvc\.exe'
check "the step's own line is in the MSI log" grep -aq 'Brivel: BrivelSvc.exe --preset: ' "$c/install.log"
check "no preset file is left behind" sh -c "! find '$c' -name 'brivel-preset-*' | grep -q ."
check "one Add/Remove Programs entry: Brivel 0.5.10 by Brivel, where it went" \
    test "$(arp_entries | cut -d'|' -f2-)" = '0.5.10|Brivel|C:\Program Files\Brivel\'
# Wine's installer writes no DisplayIcon: the package is checked for the icon Windows shows.
names_icon() { table Property | grep -q "^ARPPRODUCTICON	app.ico" && table Icon | grep -q "^app.ico"; }
check "the package names the client's icon for Add/Remove Programs" names_icon

log "the same version again"
config_before=$(sha256sum "$data/config.json" "$data/ipc.token" "$app/BrivelSvc.exe")
msiexec_run again.log /i 'C:\brivel.msi' CONTROLLER=198.51.100.9
check "refused (msiexec exits non-zero)" test $? -ne 0
# Wine's installer does not log the failed launch condition's message: the package is checked.
says_why() { table LaunchCondition | grep -q "NOT BRIVEL_SAME_VERSION.*is already installed"; }
check "refused by a launch condition that says why" says_why
check "the refusal is logged" grep -aq 'LaunchConditions. Return value 0' "$c/again.log"
check "nothing changed" test "$(sha256sum "$data/config.json" "$data/ipc.token" "$app/BrivelSvc.exe")" = "$config_before"
check "the service still answers" ping_svc

log "an upgrade with an invalid PORT leaves the installed version"
installed_before=$(sha256sum "$app/BrivelSvc.exe" "$data/config.json" "$data/ipc.token")
msiexec_run badupgrade.log /i 'C:\brivel-next.msi' PORT=99999 "SECRET=$secret"
check "msiexec exits non-zero" test $? -ne 0
check "the log gives the validation message" grep -aq 'Brivel: .*99999' "$c/badupgrade.log"
check "0.5.10 is still the one in Add/Remove Programs" test "$(arp_entries | cut -d'|' -f2)" = 0.5.10
check "its programs, configuration and token unchanged" \
    test "$(sha256sum "$app/BrivelSvc.exe" "$data/config.json" "$data/ipc.token")" = "$installed_before"
check "its service registered and answering" wait_for 60 ping_svc

log "upgrade to 0.5.11 without properties"
kept_before=$(sha256sum "$data/config.json" "$data/ipc.token" | awk '{print $1}')
msiexec_run upgrade.log /i 'C:\brivel-next.msi'
check "msiexec /i of 0.5.11 exits with 0" test $? -eq 0
check "one Add/Remove Programs entry, version 0.5.11" test "$(arp_entries | cut -d'|' -f2)" = 0.5.11
check "the new service program is installed" test "$(sha256sum <"$app/BrivelSvc.exe")" = "$(sha256sum <"$next_svc")"
check "the service runs the installed program, quoted" \
    test "$(reg_value "$service_key" ImagePath)" = '"C:\Program Files\Brivel\BrivelSvc.exe"'
check "the service runs again" wait_for 60 ping_svc
check "config.json and ipc.token kept byte for byte" \
    test "$(sha256sum "$data/config.json" "$data/ipc.token" | awk '{print $1}')" = "$kept_before"

log "a plain repair restores files and nothing else"
# What an administrator may have chosen: demand start (the service manager keeps the start type in
# the service's key; Wine's sc cannot change it) and the service stopped.
wine reg add "$service_key" /v Start /t REG_DWORD /d 3 /f </dev/null >/dev/null 2>&1
wine net stop BrivelSvc </dev/null >/dev/null 2>&1
service_down() { ! ping_svc; }
no_service_step() { ! started plain-repair.log 'BrivelSvc\.exe' --; }
no_netsh() { test -z "$(trace_section plain-repair.log | grep -a CreateProcessInternalW | grep -ai netsh)"; }
check "the service is stopped for the test" wait_for 60 service_down
rm -f "$app/brivel-cli.exe"
msiexec_run plain-repair.log /i 'C:\brivel-next.msi' REINSTALL=ALL REINSTALLMODE=vomus
check "the repair exits with 0" test $? -eq 0
check "it restored the files" test -f "$app/brivel-cli.exe"
check "it ran no service step" no_service_step
check "it touched no firewall rule" no_netsh
check "the start type stays demand" test "$(reg_value "$service_key" Start)" = 0x3
check "the service stays stopped" service_down
wine net start BrivelSvc </dev/null >/dev/null 2>&1
check "the service starts again" wait_for 60 ping_svc

log "a repair with properties replaces them and restarts the service"
core_log="$data/logs/core.log"
core_with() { grep -a ' 内核: ' "$core_log" | tail -n 1 | grep -aq -- "$1"; }
# A repair as REINSTALL=ALL (what /fa sets): Wine's msiexec /f finds no product by package path.
msiexec_run repair.log /i 'C:\brivel-next.msi' REINSTALL=ALL REINSTALLMODE=vomus CONTROLLER=198.51.100.7
check "the repair exits with 0" test $? -eq 0
new_controller() { call getConfig | grep -q '"controller":"198.51.100.7"'; }
check "getConfig shows the new controller" new_controller
check "the other settings kept" grep -qF "\"secret\": \"$secret\"" "$data/config.json"
check "the core runs with the new controller" wait_for 60 core_with 'udp://198.51.100.7:'
kept_before=$(sha256sum "$data/config.json" "$data/ipc.token" | awk '{print $1}')

log "silent removal"
# The stand-in core keeps its simulated peer table beside itself (and its temporary file, when it
# was ended in the middle of a write); the real core is not ours to clean up after, and
# the package removes only what it put there.
call disconnect >/dev/null
rm -f "$app"/brivel-standin-peers.json*
wine reg add "$run_key" /v BrivelClient /t REG_SZ /d '"C:\Program Files\Brivel\BrivelClient.exe" --startup' /f \
    </dev/null >/dev/null 2>&1
msiexec_run remove.log /x 'C:\brivel-next.msi'
check "msiexec /x exits with 0" test $? -eq 0
check "service gone" sh -c "! wine reg query '$service_key' </dev/null"
check "pipe gone" sh -c "! wine 'C:\\pipecall.exe' ping </dev/null | grep -q '\"ok\":true'"
check "program folder removed" test ! -e "$app"
check "Start-menu shortcut gone" test ! -e "$shortcut" -a ! -e "$wine_shortcut"
check "Add/Remove Programs entry gone" test -z "$(arp_entries)"
check "the remover's log-on start gone" test -z "$(reg_value "$run_key" BrivelClient)"
check "data folder kept" test -f "$data/ipc.token" -a -f "$data/config.json"

log "an invalid PORT fails the installation"
msiexec_run badport.log /i 'C:\brivel.msi' PORT=99999 CONTROLLER=203.0.113.5 NETWORK=office "SECRET=$secret"
check "msiexec exits non-zero" test $? -ne 0
check "the log gives the validation message" grep -aq 'Brivel: .*99999' "$c/badport.log"
check "no program files left" no_program_files
check "no service left" sh -c "! wine reg query '$service_key' </dev/null"
check "no Add/Remove Programs entry" test -z "$(arp_entries)"
check "the stored configuration untouched" \
    test "$(sha256sum "$data/config.json" "$data/ipc.token" | awk '{print $1}')" = "$kept_before"

log "a service program whose --install fails"
# Its service program is the stand-in core, which says whether it was given a console window.
mkdir -p "$app"
printf 'STANDIN_CONSOLE_REPORT=C:\\consoles.txt\n' >"$app/standin.knobs"
rm -f "$c/consoles.txt"
msiexec_run failing.log /i 'C:\brivel-failing.msi'
check "msiexec exits non-zero" test $? -ne 0
check "the log gives the failing step" grep -aq 'BrivelSvc.exe --install' "$c/failing.log"
check "its step ran" grep -q 'console-window=' "$c/consoles.txt"
check "the package's steps run without a console window" sh -c "! grep -q 'console-window=1' '$c/consoles.txt'"
rm -f "$app/standin.knobs"
check "no program files left" no_program_files
check "no service left" sh -c "! wine reg query '$service_key' </dev/null"
check "no Add/Remove Programs entry" test -z "$(arp_entries)"

finish msi
