; The Windows setup program: a per-user installation of velmora-ia.exe with a
; Start menu shortcut and an uninstaller. scripts/package-windows.sh builds it:
;
;   makensis -DVERSION=5.5.4 -DEXE=velmora-ia.exe -DOUTFILE=setup.exe
;            -DAPP_ID=com.solvaren.velmoraia -DICON=icon.ico
;            [-DLOADER=WebView2Loader.dll] installer.nsi
;
; Its command line, as the update client starts it:
;   /P        passive: no questions, only the progress window, which closes itself
;   /S        silent: nothing shown at all (NSIS's own switch)
;   /UPDATE   replace the installed copy where it is; the user's data and the
;             shortcuts stay as they are
;   /R        start the program again when done
;   /ARGS     everything after it is the relaunched program's command line
;
; A running copy is found by its single-instance mutex "<id>-sim". The update
; client ends its program right after starting us, so the mutex is first given
; a few seconds to go. After that an interactive installation asks the user to
; quit the program (it lives in the notification area, so closing a window is
; not enough) and waits; a passive or silent one, with nobody to ask, ends the
; process that owns the single-instance window "<id>-sic"/"<id>-siw".

!ifndef VERSION | EXE | OUTFILE | APP_ID | ICON
  !error "VERSION, EXE, OUTFILE, APP_ID and ICON must be defined (see scripts/package-windows.sh)"
!endif
; Microsoft's WebView2 bootstrapper; tests point this at a loopback server.
!ifndef WEBVIEW2_BOOTSTRAPPER_URL
  !define WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!endif
!ifndef VERSION_NUMERIC
  !define VERSION_NUMERIC "0.0.0.0"
!endif

!define PRODUCT "VELMORA IA"
!define COMPANY "Solvaren"
!define PROGRAM "velmora-ia.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; Waits, in tenths of a second.
!define HANDOFF_WAIT 100
!define END_WAIT 100

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${COMPANY}"

VIProductVersion "${VERSION_NUMERIC}"
VIAddVersionKey /LANG=0 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${COMPANY}. Todos os direitos reservados."

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

Var Passive
Var Update
Var Relaunch
Var RelaunchArgs

; ---------------------------------------------------------------------------
; The command line.

; Position of $R7 in $R8 (case-insensitive), or -1, in $R6.
Function FindText
  StrLen $R5 $R7
  StrLen $R4 $R8
  StrCpy $R6 0
  loop:
    IntCmp $R6 $R4 none 0 none
    StrCpy $R3 $R8 $R5 $R6
    StrCmp $R3 $R7 done
    IntOp $R6 $R6 + 1
    Goto loop
  none:
    StrCpy $R6 -1
  done:
FunctionEnd

; 1 in $R6 when the word $R7 is one of the switches in $R9.
Function HasSwitch
  StrCpy $R8 " $R9 "
  StrCpy $R7 " $R7 "
  Call FindText
  ${If} $R6 >= 0
    StrCpy $R6 1
  ${Else}
    StrCpy $R6 0
  ${EndIf}
FunctionEnd

Function ReadCommandLine
  ${GetParameters} $R0
  ; The switches end at the first /ARGS word; the rest goes to the program
  ; unchanged, already quoted as a Windows command line.
  StrCpy $R8 " $R0 "
  StrCpy $R7 " /ARGS "
  Call FindText
  ${If} $R6 >= 0
    StrCpy $R9 $R0 $R6
    IntOp $R6 $R6 + 6
    StrCpy $RelaunchArgs $R0 "" $R6
  ${Else}
    StrCpy $R9 $R0
    StrCpy $RelaunchArgs ""
  ${EndIf}
  StrCpy $R7 "/P"
  Call HasSwitch
  StrCpy $Passive $R6
  StrCpy $R7 "/UPDATE"
  Call HasSwitch
  StrCpy $Update $R6
  StrCpy $R7 "/R"
  Call HasSwitch
  StrCpy $Relaunch $R6
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; ---------------------------------------------------------------------------
; A running copy.

!macro WAIT_FOR_RUNNING_COPY UN
Function ${UN}ProgramRunning
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${APP_ID}-sim") p.R0'
  ${If} $R0 P<> 0
    System::Call 'kernel32::CloseHandle(p R0)'
    StrCpy $R0 1
  ${Else}
    StrCpy $R0 0
  ${EndIf}
FunctionEnd

; Waits up to $R1 tenths of a second for the program to end; $R0 is 1 if it
; still runs.
Function ${UN}WaitProgramEnd
  ${Do}
    Call ${UN}ProgramRunning
    ${If} $R0 == 0
    ${OrIf} $R1 <= 0
      Return
    ${EndIf}
    Sleep 100
    IntOp $R1 $R1 - 1
  ${Loop}
FunctionEnd

; Ends the process behind the single-instance window. That window is an unseen
; top-level window, not a message-only one, so it is searched for among the
; desktop's children (no parent given), where a later launch of the program
; finds it too.
Function ${UN}EndProgram
  System::Call 'user32::FindWindowExW(p 0, p 0, w "${APP_ID}-sic", w "${APP_ID}-siw") p.R2'
  ${If} $R2 P= 0
    Return
  ${EndIf}
  System::Call 'user32::GetWindowThreadProcessId(p R2, *i 0 R3)'
  ; PROCESS_TERMINATE | SYNCHRONIZE
  System::Call 'kernel32::OpenProcess(i 0x00100001, i 0, i R3) p.R4'
  ${If} $R4 P<> 0
    DetailPrint "Encerrando o ${PRODUCT} em execução (processo $R3)"
    System::Call 'kernel32::TerminateProcess(p R4, i 0)'
    System::Call 'kernel32::WaitForSingleObject(p R4, i 10000)'
    System::Call 'kernel32::CloseHandle(p R4)'
  ${EndIf}
FunctionEnd

Function ${UN}CloseRunningCopy
  StrCpy $R1 ${HANDOFF_WAIT}
  Call ${UN}WaitProgramEnd
  StrCpy $9 0
  ${While} $R0 == 1
    ${If} $Passive == 1
    ${OrIf} ${Silent}
      ${If} $9 == 1
        MessageBox MB_OK|MB_ICONSTOP "Não foi possível fechar o ${PRODUCT} em execução." /SD IDOK
        SetErrorLevel 2
        Quit
      ${EndIf}
      StrCpy $9 1
      Call ${UN}EndProgram
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "O ${PRODUCT} está aberto. Saia dele pelo menu do ícone na área de notificação (Sair) e tente de novo." \
        IDRETRY retry
      SetErrorLevel 2
      Quit
      retry:
    ${EndIf}
    StrCpy $R1 ${END_WAIT}
    Call ${UN}WaitProgramEnd
  ${EndWhile}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_RUNNING_COPY ""
!insertmacro WAIT_FOR_RUNNING_COPY "un."

; ---------------------------------------------------------------------------
; The WebView2 runtime: the program needs it, and it is installed for the
; machine or for the user. When neither is there, Microsoft's bootstrapper is
; fetched and run silently; a failure there leaves the program installed
; (the runtime may come later, for example with the browser).

Function EnsureWebView2
  ReadRegStr $R0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $R0 == ""
  ${OrIf} $R0 == "0.0.0.0"
    ReadRegStr $R0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $R0 != ""
  ${AndIf} $R0 != "0.0.0.0"
    DetailPrint "WebView2 $R0 encontrado"
    Return
  ${EndIf}
  DetailPrint "Baixando o WebView2…"
  InitPluginsDir
  StrCpy $R1 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
  System::Call 'urlmon::URLDownloadToFileW(p 0, w "${WEBVIEW2_BOOTSTRAPPER_URL}", w R1, i 0, p 0) i.R2'
  ${If} $R2 != 0
    DetailPrint "Não foi possível baixar o WebView2 (erro $R2)"
    Return
  ${EndIf}
  DetailPrint "Instalando o WebView2…"
  ExecWait '"$R1" /silent /install' $R3
  DetailPrint "Instalador do WebView2 terminou com $R3"
FunctionEnd

; ---------------------------------------------------------------------------

Function .onInit
  Call ReadCommandLine
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext current
  Call CloseRunningCopy
  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM}" "${EXE}"
!ifdef LOADER
  ; The web view's loader, which the program loads from its own folder only.
  File "/oname=WebView2Loader.dll" "${LOADER}"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${IfNot} $Update == 1
    CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call EnsureWebView2
SectionEnd

Function .onInstSuccess
  ${If} $Relaunch == 1
    ; The program starts in its own folder, not in the update's staging folder.
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\${PROGRAM}" $RelaunchArgs'
  ${EndIf}
FunctionEnd

; The user's data (settings, window state, the web profile) lives in the
; user's application data folders, never here: the uninstaller leaves it.
Section "Uninstall"
  SetShellVarContext current
  StrCpy $Passive 0
  Call un.CloseRunningCopy
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
