; The Windows installer: the program in a fixed folder under Program Files,
; where only administrators may write, started at every user's logon through
; the machine's Run key, as that user. The installer never starts it itself:
; it runs elevated, or as SYSTEM in a silent deployment, and the agent must
; not, so the agent starts at the next logon.
;   makensis -DVERSION=x.y.z -DPROGRAM=path\to\mutfaknotgonder.exe -DOUTFILE=setup.exe
; /S installs and uninstalls silently. /OPTIONS="--verbose --match phone" sets
; the options the logon entry starts the agent with, kept for later upgrades;
; /OPTIONS= clears them.
!ifndef VERSION | PROGRAM | OUTFILE
  !error "VERSION, PROGRAM and OUTFILE must be defined"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define NAME "mutfaknotgonder"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The agent's options, where an upgrade without /OPTIONS= finds them.
!define OPTIONS_KEY "Software\${NAME}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
; The agent's source in the Application event log; the program words its events.
!define EVENTLOG_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\${NAME}"
; The Start menu's entry that runs the check and keeps its report on screen.
!define CHECK_ENTRY "$SMPROGRAMS\${NAME}\Check the database.lnk"
; The class of the agent's hidden window: closing it ends the agent cleanly.
!define WINDOW_CLASS "mutfaknotgonder"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
CompletedText "Installed. The agent starts at the next logon."

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${NAME} installer"
VIAddVersionKey "LegalCopyright" "The ${NAME} developers"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Closes every running agent's window and waits up to 30 s for them to end,
; so that its files can be replaced or removed.
!macro StopAgents
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    Sleep 200
    IntOp $1 $1 + 1
  ${LoopUntil} $1 >= 150
!macroend

Function .onInit
  SetRegView 64
  ; A folder given with /D= is not followed: elsewhere users might replace
  ; the program that every logon starts.
  StrCpy $INSTDIR "$PROGRAMFILES64\${NAME}"
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Install"
  !insertmacro StopAgents
  SetOutPath "$INSTDIR"
  File "/oname=${NAME}.exe" "${PROGRAM}"
  File "check.cmd"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; For every user of the machine, as the logon entry is.
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\${NAME}"
  CreateShortcut "${CHECK_ENTRY}" "$INSTDIR\check.cmd"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/OPTIONS=" $R1
  ${If} ${Errors}
    ReadRegStr $R1 HKLM "${OPTIONS_KEY}" "Options"
  ${EndIf}
  WriteRegStr HKLM "${OPTIONS_KEY}" "Options" "$R1"
  ${If} $R1 == ""
    WriteRegStr HKLM "${RUN_KEY}" "${NAME}" '"$INSTDIR\${NAME}.exe"'
  ${Else}
    WriteRegStr HKLM "${RUN_KEY}" "${NAME}" '"$INSTDIR\${NAME}.exe" $R1'
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegExpandStr HKLM "${EVENTLOG_KEY}" "EventMessageFile" "$INSTDIR\${NAME}.exe"
  ; Errors, warnings and information.
  WriteRegDWORD HKLM "${EVENTLOG_KEY}" "TypesSupported" 7
SectionEnd

Section "Uninstall"
  !insertmacro StopAgents
  DeleteRegValue HKLM "${RUN_KEY}" "${NAME}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${OPTIONS_KEY}"
  DeleteRegKey HKLM "${EVENTLOG_KEY}"
  SetShellVarContext all
  Delete "${CHECK_ENTRY}"
  RMDir "$SMPROGRAMS\${NAME}"
  ; An agent of another session that did not close holds its program: it
  ; goes at the next restart.
  Delete /REBOOTOK "$INSTDIR\${NAME}.exe"
  Delete /REBOOTOK "$INSTDIR\check.cmd"
  Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
SectionEnd
