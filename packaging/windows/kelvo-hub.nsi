; The NSIS installer of Kelvo Hub: for the current user only, so it never asks for administrator
; rights, into %LOCALAPPDATA%\Programs (Windows' own folder for per-user programs), with a
; Start-menu entry and an uninstaller registered with Windows.
;
; The build defines (makensis -D...): APP_ID, PRODUCT_NAME, PUBLISHER, COPYRIGHT, UPGRADE_CODE (the
; MSI package's, braced), VERSION (semantic version),
; VERSION_QUAD (a.b.c.0), PROGRAM_FILE (installed as kelvo-hub.exe), ACTIONS_DLL, ICON_FILE,
; OUT_FILE, WAIT_MILLISECONDS, INFO_URL, WEBVIEW2_LOADER and WEBVIEW2_BOOTSTRAPPER when the build
; is given them, and SIGN_SCRIPT when the build signs (a command that signs the file it is given in
; place).
;
; Exit codes besides NSIS's own (0 done, 1 cancelled, 2 aborted: the program's files could not be
; written): 3 the WebView2 runtime is missing, 4 the MSI package is installed, 5 a newer version is
; installed, 6 the program still runs: asked to close, it did not end within the wait.
;
; Parameters, as the program's updater passes them:
;   /S        silent: no window at all (NSIS's own)
;   /P        passive: progress only, no questions
;   /UPDATE   over an installed version: its folder is kept and nothing is asked
;   /R        start the program when done
;   /ARGS     everything after it is the program's command line for that start, passed on as it is
;   /D=dir    the folder (NSIS's own; last on the line)
; and for administrators:
;   /FORCECLOSE  a program still running after it was asked to close and given the wait is ended
; The uninstaller takes /S, /FORCECLOSE and /REMOVEUSERDATA (the user's data goes too).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; Also keeps Windows from elevating a program whose name sounds like an installer.
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define PROGRAM_EXE "kelvo-hub.exe"
!define LOADER_DLL "WebView2Loader.dll"
!define UNINSTALLER "uninstall.exe"
!define ACTIONS "kelvo-installer-actions.dll"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define LOCK_NAME "${APP_ID}-sim"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
!define EXIT_NO_WEBVIEW2 3
!define EXIT_MSI_INSTALLED 4
!define EXIT_NEWER_INSTALLED 5
!define EXIT_STILL_RUNNING 6

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
!ifdef SIGN_SCRIPT
; The uninstaller before it is packed into the installer, then the installer itself.
!uninstfinalize '"${SIGN_SCRIPT}" "%1"' = 0
!finalize '"${SIGN_SCRIPT}" "%1"' = 0
!endif
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An installed version's folder, also for /UPDATE.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

Var Passive
Var Update
Var Relaunch
Var ProgramArgs
Var ForceClose

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessAsking
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFinishUnlessAsking
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "${PRODUCT_NAME} jetzt starten"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "German"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_GERMAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileDescription" "${PRODUCT_NAME} Installation"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_GERMAN} "OriginalFilename" "kelvo-hub-${VERSION}-x86_64-setup.exe"

; Reads the flags up to /ARGS; the rest of the line after /ARGS is kept as it is, so the program
; gets back exactly the arguments that the updater quoted for it.
Function ReadParameters
  StrCpy $Passive 0
  StrCpy $Update 0
  StrCpy $Relaunch 0
  StrCpy $ProgramArgs ""
  StrCpy $ForceClose 0
  ${GetParameters} $R0
  ${Do}
    ${Do}
      StrCpy $R1 $R0 1
      ${IfThen} $R1 != " " ${|} ${ExitDo} ${|}
      StrCpy $R0 $R0 "" 1
    ${Loop}
    ${IfThen} $R0 == "" ${|} ${ExitDo} ${|}
    StrCpy $R2 0
    ${Do}
      IntOp $R2 $R2 + 1
      StrCpy $R1 $R0 1 $R2
      ${IfThen} $R1 == " " ${|} ${ExitDo} ${|}
    ${LoopUntil} $R1 == ""
    StrCpy $R3 $R0 $R2
    StrCpy $R0 $R0 "" $R2
    ${If} $R3 == "/P"
      StrCpy $Passive 1
    ${ElseIf} $R3 == "/UPDATE"
      StrCpy $Update 1
    ${ElseIf} $R3 == "/R"
      StrCpy $Relaunch 1
    ${ElseIf} $R3 == "/FORCECLOSE"
      StrCpy $ForceClose 1
    ${ElseIf} $R3 == "/ARGS"
      ${Do}
        StrCpy $R1 $R0 1
        ${IfThen} $R1 != " " ${|} ${ExitDo} ${|}
        StrCpy $R0 $R0 "" 1
      ${Loop}
      StrCpy $ProgramArgs $R0
      ${ExitDo}
    ${EndIf}
  ${Loop}
FunctionEnd

; The program needs Microsoft's WebView2 runtime, which is installed apart from it. Without it:
; Microsoft's bootstrapper when the build carries one (silently, for this user), else the runtime's
; download page when a window may show it; either way, still without it, exit code 3 and nothing
; installed.
Function CheckWebView2Runtime
  StrCpy $1 ""
!ifdef WEBVIEW2_BOOTSTRAPPER
  File "/oname=$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" "${WEBVIEW2_BOOTSTRAPPER}"
  StrCpy $1 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
!endif
  System::Call '"$PLUGINSDIR\${ACTIONS}"::kelvo_webview2_runtime(w r1) i .r0 ?u'
  ${If} $0 == 0
    Return
  ${EndIf}
  ${IfNot} ${Silent}
  ${AndIf} $Passive != 1
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "${PRODUCT_NAME} braucht die WebView2-Runtime von Microsoft, die auf diesem Computer fehlt. Die Installation wird abgebrochen.$\n$\nDie Seite, von der die Runtime heruntergeladen werden kann, jetzt öffnen?" IDNO +2
    ExecShell "open" "${WEBVIEW2_PAGE}"
  ${EndIf}
  SetErrorLevel ${EXIT_NO_WEBVIEW2}
  Quit
FunctionEnd

; One kind of installation at a time: the MSI package would share the folder and the Start-menu
; entry, and removing either would leave the other broken. A newer installed version stays, as the
; MSI package keeps it too.
Function RefuseOtherInstallations
  System::Call '"$PLUGINSDIR\${ACTIONS}"::kelvo_msi_installed(w "${UPGRADE_CODE}") i .r0 ?u'
  ${If} $0 == 1
    StrCpy $1 "${PRODUCT_NAME} ist bereits mit dem MSI-Paket installiert. Bitte diese Installation zuerst entfernen oder das MSI-Paket der neuen Version verwenden."
    StrCpy $2 ${EXIT_MSI_INSTALLED}
    Goto refuse
  ${EndIf}
  ReadRegStr $3 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  System::Call '"$PLUGINSDIR\${ACTIONS}"::kelvo_version_is_newer(w r3, w "${VERSION}") i .r0 ?u'
  ${If} $0 == 1
    StrCpy $1 "Eine neuere Version von ${PRODUCT_NAME} ($3) ist bereits installiert."
    StrCpy $2 ${EXIT_NEWER_INSTALLED}
    Goto refuse
  ${EndIf}
  Return
  refuse:
  ${IfNot} ${Silent}
  ${AndIf} $Passive != 1
    MessageBox MB_OK|MB_ICONSTOP "$1"
  ${EndIf}
  SetErrorLevel $2
  Quit
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call ReadParameters
  InitPluginsDir
  File "/oname=$PLUGINSDIR\${ACTIONS}" "${ACTIONS_DLL}"
  Call RefuseOtherInstallations
  Call CheckWebView2Runtime
FunctionEnd

Function SkipUnlessAsking
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

; With /R the program is started at the end of the installation, so the page would offer it twice.
Function SkipFinishUnlessAsking
  ${If} $Passive == 1
  ${OrIf} $Relaunch == 1
    Abort
  ${EndIf}
FunctionEnd

; From its installed folder, with the rights of this installer, which never asks for more than the
; user's own.
Function StartProgram
  SetOutPath "$INSTDIR"
  ${If} $ProgramArgs == ""
    Exec '"$INSTDIR\${PROGRAM_EXE}"'
  ${Else}
    Exec '"$INSTDIR\${PROGRAM_EXE}" $ProgramArgs'
  ${EndIf}
FunctionEnd

; The update failed: the program that asked for it gets its old version back, or, still running,
; the hand-over of a second start brings it to the front.
Function .onInstFailed
  ${If} $Relaunch == 1
  ${AndIf} ${FileExists} "$INSTDIR\${PROGRAM_EXE}"
    Call StartProgram
  ${EndIf}
FunctionEnd

; The program ends itself right after it has started an update; an install or removal started by
; someone else may find it still running. It is asked to close as its user would close it and
; given a bounded wait; with /FORCECLOSE it is then ended. Still running: a window, where one may
; ask, lets the user close it and retry; else exit code 6 and nothing changed.
!macro CLOSE_PROGRAM un
Function ${un}CloseProgram
  InitPluginsDir
  SetDetailsPrint none
  File "/oname=$PLUGINSDIR\${ACTIONS}" "${ACTIONS_DLL}"
  SetDetailsPrint both
  DetailPrint "Warte, bis ${PRODUCT_NAME} beendet ist …"
  retry:
  System::Call '"$PLUGINSDIR\${ACTIONS}"::kelvo_close_program(w "$INSTDIR\${PROGRAM_EXE}", w "${LOCK_NAME}", i ${WAIT_MILLISECONDS}, i $ForceClose) i .r0 ?u'
  ${If} $0 == 0
    Return
  ${EndIf}
  ${IfNot} ${Silent}
  ${AndIf} $Passive != 1
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT_NAME} läuft noch. Bitte ${PRODUCT_NAME} schließen und dann „Wiederholen“ wählen." IDRETRY retry
  ${EndIf}
  DetailPrint "${PRODUCT_NAME} läuft noch und hat sich nicht schließen lassen; es wurde nichts geändert."
  SetErrorLevel ${EXIT_STILL_RUNNING}
  Abort
FunctionEnd
!macroend
!insertmacro CLOSE_PROGRAM ""
!insertmacro CLOSE_PROGRAM "un."

Section "-${PRODUCT_NAME}"
  SetOutPath "$INSTDIR"
  Call CloseProgram

  ; A file that cannot be written is a failed installation, never a skipped file.
  SetOverwrite try
  ClearErrors
  File "/oname=${PROGRAM_EXE}" "${PROGRAM_FILE}"
!ifdef WEBVIEW2_LOADER
  File "/oname=${LOADER_DLL}" "${WEBVIEW2_LOADER}"
!else
  Delete "$INSTDIR\${LOADER_DLL}"
!endif
  ${If} ${Errors}
    DetailPrint "Die Programmdateien in $INSTDIR konnten nicht geschrieben werden."
    Abort
  ${EndIf}
  SetOverwrite on

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM_EXE}" "" "$INSTDIR\${PROGRAM_EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${INFO_URL}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${INFO_URL}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ${If} $Relaunch == 1
    Call StartProgram
  ${EndIf}
SectionEnd

; Only what the installer put there: the folder may have been chosen by the user and hold more.
Section "-un.${PRODUCT_NAME}"
  Call un.CloseProgram
  ClearErrors
  Delete "$INSTDIR\${PROGRAM_EXE}"
  Delete "$INSTDIR\${LOADER_DLL}"
  ${If} ${Errors}
    DetailPrint "Die Programmdateien in $INSTDIR konnten nicht entfernt werden."
    Abort
  ${EndIf}
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${UNINSTALLER}"
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
SectionEnd

; The user's data (%APPDATA%\<app id>, %LOCALAPPDATA%\<app id>: window geometry, log, permission
; answers, the web view's profile with its logins) stays unless the user asks for its removal.
Section /o "un.Auch die persönlichen Daten entfernen (Einstellungen, Protokoll, Anmeldungen)" UserDataSection
  System::Call '"$PLUGINSDIR\${ACTIONS}"::kelvo_remove_user_data(w "${APP_ID}") i .r0 ?u'
  ${If} $0 != 0
    DetailPrint "Die persönlichen Daten von ${PRODUCT_NAME} konnten nicht ganz entfernt werden."
  ${EndIf}
SectionEnd

; After the sections, whose numbers it needs.
Function un.onInit
  SetShellVarContext current
  StrCpy $Passive 0
  StrCpy $ForceClose 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/FORCECLOSE" $R1
  ${IfNot} ${Errors}
    StrCpy $ForceClose 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/REMOVEUSERDATA" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UserDataSection}
  ${EndIf}
FunctionEnd
