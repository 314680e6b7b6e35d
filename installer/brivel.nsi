; Brivel setup: installs the service and the client into %ProgramFiles%\Brivel, registers and
; starts the service, and removes all of it again (the data in %ProgramData%\Brivel stays).
;
; Silent roll-out with a configuration, as the MSI package's properties give it:
;   Brivel-Setup-x.y.z.exe /S /CONTROLLER=203.0.113.5 /NETWORK=office /SECRET=... [/PORT= /VIP= /PROTOCOL=]
; The service program's --preset step checks and saves it before anything is installed; a refused
; configuration ends the setup with exit code 2 and nothing changed.
;
; makensis -DVERSION=x.y.z -DBIN_DIR=<dir with BrivelSvc.exe, BrivelClient.exe> -DICON=<app.ico>
;          -DCORE_DIR=<dir with brivel-core.exe, brivel-cli.exe> -DPOLICY_DIR=<installer\policy>
;          -DOUT_FILE=<setup.exe> brivel.nsi

; A 64-bit setup for a 64-bit product: Program Files and the registry without redirection.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!ifndef VERSION | BIN_DIR | CORE_DIR | OUT_FILE | ICON
  !error "VERSION, BIN_DIR, CORE_DIR, ICON and OUT_FILE must be defined"
!endif

!define PRODUCT "Brivel"
!define PUBLISHER "Brivel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brivel"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
; The client looks for the service in exactly this folder, so it is not offered for change.
InstallDir "$PROGRAMFILES64\Brivel"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "启动 Brivel"
!define MUI_FINISHPAGE_RUN_FUNCTION LaunchClient

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; Runs the command line in $R0 without a console window (CREATE_NO_WINDOW: the setup is a window
; of its own, and a console host per step would be one more, hidden or not) and waits for it. Out:
; $0 the exit code ("error" when it could not be started), $R0 what it printed on standard output
; and standard error (BrivelSvc.exe writes UTF-8).
!macro EXEC_NO_WINDOW un
Function ${un}ExecNoWindow
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  StrCpy $8 ""
  ; SECURITY_ATTRIBUTES on x64: nLength, padding, lpSecurityDescriptor, bInheritHandle, padding.
  System::Call '*(i 24, i 0, p 0, i 1, i 0) p .r1'
  System::Call 'kernel32::CreatePipe(*p .r2, *p .r3, p r1, i 0) i .r0'
  System::Free $1
  ${If} $0 = 0
    StrCpy $0 "error"
    Goto exec_end
  ${EndIf}
  ; The reading end stays the setup's own.
  System::Call 'kernel32::SetHandleInformation(p r2, i 1, i 0)'
  ; STARTUPINFOW on x64 (104 bytes): cb, padding, three pointers, eight DWORDs (dwFlags last:
  ; STARTF_USESTDHANDLES), wShowWindow, cbReserved2, padding, lpReserved2, the three handles.
  System::Call '*(i 104, i 0, p 0, p 0, p 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0x100, &i2 0, &i2 0, i 0, p 0, p 0, p r3, p r3) p .r4'
  ; PROCESS_INFORMATION: hProcess, hThread, dwProcessId, dwThreadId.
  System::Call '*(p 0, p 0, i 0, i 0) p .r5'
  ; bInheritHandles for the pipe's writing end; CREATE_NO_WINDOW.
  System::Call 'kernel32::CreateProcessW(p 0, w R0, p 0, p 0, i 1, i 0x08000000, p 0, p 0, p r4, p r5) i .r0'
  System::Call 'kernel32::CloseHandle(p r3)'
  System::Free $4
  ${If} $0 = 0
    System::Free $5
    System::Call 'kernel32::CloseHandle(p r2)'
    StrCpy $0 "error"
    Goto exec_end
  ${EndIf}
  ; Read to the end (the child has ended and closed the pipe), so a long output cannot fill the
  ; pipe and stall the step.
  System::Alloc 4096
  Pop $6
  ${Do}
    System::Call 'kernel32::ReadFile(p r2, p r6, i 4095, *i .r7, p 0) i .r0'
    ${If} $0 = 0
    ${OrIf} $7 = 0
      ${ExitDo}
    ${EndIf}
    IntOp $1 $6 + $7
    System::Call '*$1(&i1 0)'
    System::Call 'kernel32::MultiByteToWideChar(i 65001, i 0, p r6, i -1, w .r1, i ${NSIS_MAX_STRLEN})'
    StrCpy $8 "$8$1"
  ${Loop}
  System::Free $6
  System::Call 'kernel32::CloseHandle(p r2)'
  System::Call '*$5(p .r1, p .r3)'
  System::Free $5
  System::Call 'kernel32::WaitForSingleObject(p r1, i -1)'
  System::Call 'kernel32::GetExitCodeProcess(p r1, *i .r0)'
  System::Call 'kernel32::CloseHandle(p r1)'
  System::Call 'kernel32::CloseHandle(p r3)'
exec_end:
  StrCpy $R0 $8
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd
!macroend
!insertmacro EXEC_NO_WINDOW ""
!insertmacro EXEC_NO_WINDOW "un."

; Started through Explorer so that the client runs as the signed-in user, not elevated.
Function LaunchClient
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\BrivelClient.exe"'
FunctionEnd

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; Escapes a text for a JSON string: the value on the stack in, the escaped value out.
Function JsonEscape
  Exch $0
  Push $1
  Push $2
  Push $3
  StrCpy $1 ""
  StrCpy $2 0
  ${Do}
    StrCpy $3 $0 1 $2
    ${IfThen} $3 == "" ${|} ${ExitDo} ${|}
    ${If} $3 == '"'
      StrCpy $1 '$1\"'
    ${ElseIf} $3 == "\"
      StrCpy $1 "$1\\"
    ${Else}
      StrCpy $1 "$1$3"
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $0 $1
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; The value of option $R4 ("/NAME=", any letter case) on the command line $R9, in $R2; the error
; flag when it is not there. A value runs to the next blank, or inside quotes (/NAME="a b" or
; "/NAME=a b") to the closing quote, so slashes and equals signs in a secret stay in it.
Function OptionValue
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  StrLen $5 $R4
  StrLen $6 $R9
  StrCpy $7 0
  StrCpy $R2 ""
  StrCpy $9 ""  ; what ends the value; empty while not found
  ${Do}
    ${IfThen} $7 >= $6 ${|} ${ExitDo} ${|}
    StrCpy $8 $R9 $5 $7
    ${If} $8 == $R4
      ; Only at the start of a word: the line's start, or after a blank or a quote.
      StrCpy $8 " "
      ${If} $7 > 0
        IntOp $8 $7 - 1
        StrCpy $8 $R9 1 $8
      ${EndIf}
      ${If} $8 == " "
        StrCpy $9 " "
        ${ExitDo}
      ${ElseIf} $8 == '"'
        StrCpy $9 '"'
        ${ExitDo}
      ${EndIf}
    ${EndIf}
    IntOp $7 $7 + 1
  ${Loop}
  ${If} $9 != ""
    IntOp $7 $7 + $5
    StrCpy $8 $R9 1 $7
    ${If} $8 == '"'
    ${AndIf} $9 == " "
      StrCpy $9 '"'
      IntOp $7 $7 + 1
    ${EndIf}
    ${Do}
      StrCpy $8 $R9 1 $7
      ${If} $8 == ""
      ${OrIf} $8 == $9
        ${ExitDo}
      ${EndIf}
      StrCpy $R2 "$R2$8"
      IntOp $7 $7 + 1
    ${Loop}
  ${EndIf}
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  ClearErrors
  ${IfThen} $R2 == "" ${|} SetErrors ${|}
FunctionEnd

; Adds "/NAME=value" of the command line ($R9) to the JSON members in $R1 as "key":"value"; an
; option that is not there or empty is left out (as the MSI leaves out an empty property).
!macro PRESET_OPTION NAME KEY
  StrCpy $R4 "/${NAME}="
  Call OptionValue
  ${IfNot} ${Errors}
    Push $R2
    Call JsonEscape
    Pop $R2
    ${If} $R1 != ""
      StrCpy $R1 "$R1,"
    ${EndIf}
    StrCpy $R1 '$R1"${KEY}":"$R2"'
  ${EndIf}
!macroend

; The configuration given on the command line, checked and saved by the service program's own
; --preset step before anything else is installed; a refused one changes nothing. The step runs
; from a copy in the programs' folder, which only administrators may change (never from the
; plug-ins folder: that is in the administrator's %TEMP%, which the administrator's unelevated
; programs may write to), and goes again at once. The settings reach it in a file only SYSTEM and
; Administrators can read, owned by the Administrators group, never on its command line.
Function ApplyPreset
  ${GetParameters} $R9
  StrCpy $R1 ""
  !insertmacro PRESET_OPTION "CONTROLLER" "controller"
  !insertmacro PRESET_OPTION "PORT" "port"
  !insertmacro PRESET_OPTION "NETWORK" "network"
  !insertmacro PRESET_OPTION "SECRET" "secret"
  !insertmacro PRESET_OPTION "VIP" "vip"
  !insertmacro PRESET_OPTION "PROTOCOL" "protocol"
  ${If} $R1 == ""
    Return
  ${EndIf}
  StrCpy $R1 "{$R1}"
  InitPluginsDir
  ; A folder this step made goes again when the configuration is refused.
  StrCpy $R6 ""
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $R6 "made"
  ${EndIf}
  ; (Made, not entered: a folder that is some process's current directory cannot be removed.)
  CreateDirectory "$INSTDIR"
  ; Not named BrivelSvc*.exe: the window looks for the service program by that pattern.
  StrCpy $R5 "$INSTDIR\brivel-preset-step.exe"
  File "/oname=$R5" "${BIN_DIR}\BrivelSvc.exe"
  StrCpy $R3 "$PLUGINSDIR\preset.json"
  ; A new file owned by the Administrators group whose DACL names SYSTEM and Administrators only.
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", i 1, *p .r5, p 0) i .r0'
  ${If} $0 == 0
    StrCpy $R0 "安全描述符无效"
    Goto preset_failed
  ${EndIf}
  ; SECURITY_ATTRIBUTES on x64: nLength, padding, lpSecurityDescriptor, bInheritHandle, padding.
  System::Call '*(i 24, i 0, p r5, i 0, i 0) p .r6'
  System::Call 'kernel32::CreateFileW(w R3, i 0x40000000, i 0, p r6, i 1, i 0x80, p 0) p .r7'
  System::Free $6
  System::Call 'kernel32::LocalFree(p r5)'
  ${If} $7 = -1
    StrCpy $R0 "无法创建预置配置文件 $R3"
    Goto preset_failed
  ${EndIf}
  ; UTF-8, as the step reads it.
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R1, i -1, p 0, i 0, p 0, p 0) i .r2'
  System::Alloc $2
  Pop $3
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R1, i -1, p r3, i r2, p 0, p 0) i .r2'
  IntOp $2 $2 - 1
  System::Call 'kernel32::WriteFile(p r7, p r3, i r2, *i .r4, p 0) i .r0'
  System::Free $3
  System::Call 'kernel32::CloseHandle(p r7)'
  DetailPrint "按命令行写入 Brivel 配置…"
  StrCpy $R0 '"$R5" --preset "$R3"'
  Call ExecNoWindow
  Delete "$R3"  ; the step removes it; this covers a step that never read it
  Delete "$R5"
  DetailPrint "$R0"
  ${If} $0 == 0
    Return
  ${EndIf}
preset_failed:
  Delete "$R3"
  Delete "$R5"
  ${If} $R6 == "made"
    RMDir "$INSTDIR"
  ${EndIf}
  MessageBox MB_ICONSTOP "Brivel 配置无效, 没有安装:$\r$\n$\r$\n$R0" /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd

; Stops a service installed earlier from here, so that its files can be replaced.
Function StopEarlierService
  ${If} ${FileExists} "$INSTDIR\BrivelSvc.exe"
    DetailPrint "停止已安装的 Brivel 服务…"
    StrCpy $R0 '"$INSTDIR\BrivelSvc.exe" --uninstall'
    Call ExecNoWindow
    DetailPrint "$R0"
  ${EndIf}
  StrCpy $R0 '"$SYSDIR\taskkill.exe" /F /IM BrivelClient.exe'
  Call ExecNoWindow
FunctionEnd

Section "Brivel" SecMain
  SectionIn RO
  Call ApplyPreset
  Call StopEarlierService

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${BIN_DIR}\BrivelSvc.exe"
  File "${BIN_DIR}\BrivelClient.exe"
  File "${CORE_DIR}\brivel-core.exe"
  File "${CORE_DIR}\brivel-cli.exe"
  ; The Group Policy template, for an administrator to copy into the policy store.
  SetOutPath "$INSTDIR\policy"
  File "${POLICY_DIR}\Brivel.admx"
  SetOutPath "$INSTDIR\policy\zh-CN"
  File "${POLICY_DIR}\zh-CN\Brivel.adml"
  SetOutPath "$INSTDIR\policy\en-US"
  File "${POLICY_DIR}\en-US\Brivel.adml"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\Brivel.lnk" "$INSTDIR\BrivelClient.exe" "" "$INSTDIR\BrivelClient.exe" 0

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\BrivelClient.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  DetailPrint "注册并启动 Brivel 服务…"
  StrCpy $R0 '"$INSTDIR\BrivelSvc.exe" --install'
  Call ExecNoWindow  ; $0: exit code, or "error" when it could not be started; $R0: what it printed
  DetailPrint "$R0"
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "Brivel 服务安装失败 (退出码 $0):$\r$\n$\r$\n$R0$\r$\n程序文件已复制, 可在 Brivel 窗口中重试安装服务。" /SD IDOK
    SetErrorLevel 2
  ${EndIf}
SectionEnd

Section "Uninstall"
  DetailPrint "停止并卸载 Brivel 服务…"
  StrCpy $R0 '"$INSTDIR\BrivelSvc.exe" --uninstall'
  Call un.ExecNoWindow
  DetailPrint "$R0"
  StrCpy $R0 '"$SYSDIR\taskkill.exe" /F /IM BrivelClient.exe'
  Call un.ExecNoWindow

  Delete "$INSTDIR\BrivelSvc.exe"
  Delete "$INSTDIR\BrivelClient.exe"
  Delete "$INSTDIR\brivel-core.exe"
  Delete "$INSTDIR\brivel-cli.exe"
  Delete "$INSTDIR\app.ico"
  Delete "$INSTDIR\client.log"
  Delete "$INSTDIR\client-crash.log"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\policy\Brivel.admx"
  Delete "$INSTDIR\policy\zh-CN\Brivel.adml"
  Delete "$INSTDIR\policy\en-US\Brivel.adml"
  RMDir "$INSTDIR\policy\zh-CN"
  RMDir "$INSTDIR\policy\en-US"
  RMDir "$INSTDIR\policy"
  RMDir "$INSTDIR"

  SetShellVarContext all
  Delete "$SMPROGRAMS\Brivel.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Start at log-on, as the client set it up for the user who runs this.
  DeleteRegValue HKCU "${RUN_KEY}" "BrivelClient"
SectionEnd
