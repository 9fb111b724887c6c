; The Windows setup of ostrel: both programs into Program Files\ostrel, the
; service registered and started, a firewall rule for the local subnet, a
; Start-menu shortcut for the configurator and an entry in Programs and
; Features. Made by the CMake target "setup", which passes:
;   VERSION, VENDOR, SERVICE_EXE, CONFIGURATOR_EXE, OUTFILE
;
; Exit codes, with a line in setup.log beside the programs each time; a
; silent run (/S) never waits for a click:
;   3  Conf_ostrel.exe is running and would be replaced
;   4  the service's process did not end, so its program could not be replaced
;   5  the service could not be registered, or removed from its old folder
;   6  the service could not be started
;   7  the firewall rule could not be added
;   8  a program file could not be written
;   9  the folder already holds other programs: its rights stay its own
;  10  the folder's rights could not be set

Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include FileFunc.nsh

!define SERVICE "Varnel"
!define SERVICE_KEY "System\CurrentControlSet\Services\${SERVICE}"
!define EVENT_SOURCE_KEY "System\CurrentControlSet\Services\EventLog\Application\${SERVICE}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ostrel"
!define FIREWALL_RULE "ostrel"
!define SHORTCUT_DIR "$SMPROGRAMS\ostrel"
!define SHORTCUT "${SHORTCUT_DIR}\ostrel configurator.lnk"
; A service's process gets this long to end after the stop request.
!define EXIT_WAIT_TENTHS 300

Name "ostrel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\ostrel"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "ostrel"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "ostrel setup"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "LegalCopyright" "${VENDOR}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Appends a line to setup.log beside the programs and shows it in the details.
!macro DEFINE_LOG prefix
Function ${prefix}Log
  Exch $0
  Push $1
  DetailPrint $0
  CreateDirectory "$INSTDIR"
  ClearErrors
  FileOpen $1 "$INSTDIR\setup.log" a
  ${IfNot} ${Errors}
    FileSeek $1 0 END
    FileWrite $1 "$0$\r$\n"
    FileClose $1
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro DEFINE_LOG ""
!insertmacro DEFINE_LOG "un."
!macro LOG text
  Push "${text}"
  Call Log
!macroend
!macro UN_LOG text
  Push "${text}"
  Call un.Log
!macroend

; Whether anything runs from a program file: Windows refuses to open the
; file of a running program for writing. Pushes 1 when the file is free (or
; absent), else 0.
!macro DEFINE_PROGRAM_IS_FREE prefix
Function ${prefix}ProgramIsFree
  Exch $0
  Push $1
  StrCpy $1 1
  ${If} ${FileExists} $0
    ClearErrors
    FileOpen $1 $0 a
    ${If} ${Errors}
      StrCpy $1 0
    ${Else}
      FileClose $1
      StrCpy $1 1
    ${EndIf}
  ${EndIf}
  StrCpy $0 $1
  Pop $1
  Exch $0
FunctionEnd

; ProgramIsFree, asked every 100 ms until the file is free or the wait is over.
Function ${prefix}WaitUntilFree
  Exch $0
  Push $1
  Push $2
  StrCpy $2 0
  ${Do}
    Push $0
    Call ${prefix}ProgramIsFree
    Pop $1
    ${If} $1 == 1
    ${OrIf} $2 >= ${EXIT_WAIT_TENTHS}
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $0 $1
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro DEFINE_PROGRAM_IS_FREE ""
!insertmacro DEFINE_PROGRAM_IS_FREE "un."

; Runs a console command without a window; pushes its exit code.
!macro RUN command
  nsExec::ExecToLog '${command}'
!macroend

Function Fail  ; exit code and reason on the stack: logs, tells and stops
  Exch $0  ; the reason
  Exch
  Exch $1  ; the exit code
  Push $0
  Call Log
  SetErrorLevel $1
  MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
  Abort
FunctionEnd
!macro FAIL code reason
  Push ${code}
  Push "${reason}"
  Call Fail
!macroend

; Sets $2 to a program in $INSTDIR matching pattern that is not one of ours.
!macro FIND_FOREIGN_PROGRAM pattern
  FindFirst $0 $1 "$INSTDIR\${pattern}"
  ${DoWhile} $1 != ""
    ${If} $1 != "ostrel.exe"
    ${AndIf} $1 != "Conf_ostrel.exe"
    ${AndIf} $1 != "uninst.exe"
      StrCpy $2 "$1"
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
!macroend

; The setup gives its folder rights of its own. A folder that already holds
; other programs is refused rather than have its rights replaced under them.
Function RefuseFolderOfOtherPrograms
  Push $0
  Push $1
  Push $2
  StrCpy $2 ""
  !insertmacro FIND_FOREIGN_PROGRAM "*.exe"
  !insertmacro FIND_FOREIGN_PROGRAM "*.dll"
  !insertmacro FIND_FOREIGN_PROGRAM "*.bat"
  !insertmacro FIND_FOREIGN_PROGRAM "*.cmd"
  !insertmacro FIND_FOREIGN_PROGRAM "*.com"
  !insertmacro FIND_FOREIGN_PROGRAM "*.ps1"
  !insertmacro FIND_FOREIGN_PROGRAM "*.msi"
  ${If} $2 != ""
    !insertmacro FAIL 9 "$INSTDIR already holds other programs ($2); choose a folder for ostrel alone."
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The service runs as LocalSystem from this folder: only Administrators and
; SYSTEM may change it, Users may read and run, and nothing is inherited from
; above (C:\ lets every signed-in user add to a folder made there). By SID,
; as group names are translated.
Function SetFolderRights
  !insertmacro RUN '"$SYSDIR\icacls.exe" "$INSTDIR" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX'
  Pop $0
  ${If} $0 != 0
    !insertmacro FAIL 10 "Setting the rights of $INSTDIR failed (exit code $0)."
  ${EndIf}
  !insertmacro LOG "Set the rights of $INSTDIR: Administrators and SYSTEM full control, Users read and run, none inherited."
FunctionEnd

; The folder the service is registered from, or "" when it is not registered.
Function RegisteredServiceFolder
  Push $0
  Push $1
  ReadRegStr $0 HKLM "${SERVICE_KEY}" "ImagePath"
  ${If} $0 != ""
    ; The path is quoted in the registration.
    StrCpy $1 $0 1
    ${If} $1 == '"'
      StrCpy $0 $0 "" 1
      StrCpy $0 $0 -1
    ${EndIf}
    ${GetParent} $0 $0
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

Function RefuseWhileConfiguratorRuns
  ${Do}
    Push "$INSTDIR\Conf_ostrel.exe"
    Call ProgramIsFree
    Pop $0
    ${If} $0 == 1
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Conf_ostrel is running from $INSTDIR. Close it, then choose Retry." /SD IDCANCEL IDRETRY retry
    !insertmacro FAIL 3 "Conf_ostrel.exe is running from $INSTDIR; nothing was changed."
    retry:
  ${Loop}
FunctionEnd

; Stops the service registered from this folder and waits for its process
; to end, so that its program can be replaced.
Function StopServiceHere
  !insertmacro LOG "Stopping the service ${SERVICE}."
  !insertmacro RUN '"$SYSDIR\net.exe" stop ${SERVICE}'
  Pop $0
  Push "$INSTDIR\ostrel.exe"
  Call WaitUntilFree
  Pop $0
  ${If} $0 != 1
    !insertmacro FAIL 4 "The service's process did not end; nothing was replaced."
  ${EndIf}
FunctionEnd

; The service is registered from another folder: it is removed through its
; own program there, and its table comes along unless this folder has one.
Function MoveServiceFrom  ; the old folder on the stack
  Exch $2
  !insertmacro LOG "The service ${SERVICE} is registered from $2; removing it there."
  !insertmacro RUN '"$2\ostrel.exe" /uninstall /silent'
  Pop $0
  ${If} $0 != 0
    !insertmacro FAIL 5 "Removing the service registered from $2 failed (exit code $0)."
  ${EndIf}
  Push "$2\ostrel.exe"
  Call WaitUntilFree
  Pop $0
  ${If} $0 != 1
    !insertmacro FAIL 4 "The service's process in $2 did not end; nothing was replaced."
  ${EndIf}
  ${If} ${FileExists} "$2\cnf_port.cfg"
  ${AndIfNot} ${FileExists} "$INSTDIR\cnf_port.cfg"
    ClearErrors
    CopyFiles /SILENT "$2\cnf_port.cfg" "$INSTDIR\cnf_port.cfg"
    ${If} ${Errors}
      !insertmacro FAIL 8 "Copying the table from $2 failed."
    ${EndIf}
    !insertmacro LOG "Took the table cnf_port.cfg over from $2."
  ${EndIf}
  Pop $2
FunctionEnd

Section "ostrel"
  SetShellVarContext all
  SetOverwrite on
  ${If} ${FileExists} "$INSTDIR\*.*"
    Call RefuseFolderOfOtherPrograms
  ${EndIf}
  CreateDirectory "$INSTDIR"
  Call SetFolderRights
  !insertmacro LOG "ostrel ${VERSION} setup into $INSTDIR"
  Call RefuseWhileConfiguratorRuns

  Call RegisteredServiceFolder
  Pop $R0
  ${If} $R0 == $INSTDIR
    Call StopServiceHere
  ${ElseIf} $R0 != ""
    Push $R0
    Call MoveServiceFrom
  ${EndIf}

  SetOutPath "$INSTDIR"
  ClearErrors
  File "/oname=ostrel.exe" "${SERVICE_EXE}"
  File "/oname=Conf_ostrel.exe" "${CONFIGURATOR_EXE}"
  WriteUninstaller "$INSTDIR\uninst.exe"
  ${If} ${Errors}
    !insertmacro FAIL 8 "Writing the programs into $INSTDIR failed."
  ${EndIf}

  ${If} $R0 != $INSTDIR
    !insertmacro RUN '"$INSTDIR\ostrel.exe" /install /silent'
    Pop $0
    ${If} $0 != 0
      !insertmacro FAIL 5 "Registering the service ${SERVICE} failed (exit code $0)."
    ${EndIf}
    !insertmacro LOG "Registered the service ${SERVICE}."
  ${EndIf}

  ; The service has no access control of its own: only the local subnet may
  ; reach its ports. A rule left by an earlier version is replaced.
  !insertmacro RUN '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  Pop $0
  !insertmacro RUN '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow program="$INSTDIR\ostrel.exe" enable=yes remoteip=localsubnet profile=any'
  Pop $0
  ${If} $0 != 0
    !insertmacro FAIL 7 "Adding the firewall rule ${FIREWALL_RULE} failed (exit code $0)."
  ${EndIf}
  !insertmacro LOG "Added the firewall rule ${FIREWALL_RULE}: the local subnet may reach ostrel.exe."

  CreateDirectory "${SHORTCUT_DIR}"
  ClearErrors
  CreateShortcut "${SHORTCUT}" "$INSTDIR\Conf_ostrel.exe" "" "$INSTDIR\Conf_ostrel.exe" 0
  ${If} ${Errors}
    !insertmacro LOG "The Start-menu shortcut ${SHORTCUT} could not be made."
  ${Else}
    !insertmacro LOG "Made the Start-menu shortcut ${SHORTCUT}."
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "ostrel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Conf_ostrel.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninst.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/M=*.exe /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  !insertmacro LOG "Wrote the Programs and Features entry HKLM\${UNINSTALL_KEY}."

  !insertmacro RUN '"$SYSDIR\net.exe" start ${SERVICE}'
  Pop $0
  ${If} $0 != 0
    !insertmacro FAIL 6 "Starting the service ${SERVICE} failed (exit code $0)."
  ${EndIf}
  !insertmacro LOG "Started the service ${SERVICE}; ostrel ${VERSION} is installed."
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro UN_LOG "Removing ostrel from $INSTDIR"
  ; Stops the service, then removes it and its event-log source.
  !insertmacro RUN '"$INSTDIR\ostrel.exe" /uninstall /silent'
  Pop $0
  !insertmacro UN_LOG "Removing the service ${SERVICE}: exit code $0."
  Push "$INSTDIR\ostrel.exe"
  Call un.WaitUntilFree
  Pop $0
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
  !insertmacro UN_LOG "Removed the event-log source ${SERVICE}."

  !insertmacro RUN '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  Pop $0
  !insertmacro UN_LOG "Removing the firewall rule ${FIREWALL_RULE}: exit code $0."

  Delete "${SHORTCUT}"
  RMDir "${SHORTCUT_DIR}"
  !insertmacro UN_LOG "Removed the Start-menu shortcut ${SHORTCUT}."
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  !insertmacro UN_LOG "Removed the Programs and Features entry HKLM\${UNINSTALL_KEY}."

  Delete "$INSTDIR\ostrel.exe"
  Delete "$INSTDIR\Conf_ostrel.exe"
  Delete "$INSTDIR\uninst.exe"
  ${If} ${FileExists} "$INSTDIR\ostrel.exe"
    !insertmacro UN_LOG "$INSTDIR\ostrel.exe could not be removed: it is still running."
    SetErrorLevel 4
  ${Else}
    !insertmacro UN_LOG "Removed ostrel.exe, Conf_ostrel.exe and uninst.exe."
  ${EndIf}

  !insertmacro UN_LOG "The table cnf_port.cfg and the logs stay in $INSTDIR."
  MessageBox MB_OK|MB_ICONINFORMATION \
    "ostrel is removed. The table cnf_port.cfg and the logs stay in $INSTDIR." /SD IDOK
  ; Only when nothing of the operator's is left.
  RMDir "$INSTDIR"
SectionEnd
