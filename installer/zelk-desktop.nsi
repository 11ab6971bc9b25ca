; The Windows program's setup program (NSIS 3, built by makensis on the build machine).
; Per user, without elevation: the program folder (%LOCALAPPDATA%\Programs\ZELK unless the user
; chose another, which the uninstall entry records), a Start-menu shortcut carrying the program's
; application id, the uninstaller and its entry under HKCU.
; The switches the program's updater passes: /P (passive: progress only, no questions), /S
; (silent), /UPDATE (an update of an installed program: no folder page), /R (start the program
; when done), /ARGS, after which the rest of the command line is the started program's
; arguments, and last /D=<the installed program's folder> (NSIS reads it only there, unquoted).
; A running copy is asked to quit first; if a file still cannot be replaced, nothing changes and
; the setup ends with exit code 2. The uninstaller does the same before it removes anything.
;
; Defines given by the build: VERSION, PROGRAM_DIR (the folder holding zelk-desktop.exe and
; WebView2Loader.dll), OUTPUT (the setup program to write), ICON (the program's icon).
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
${StrStr}

!define PRODUCT "ZELK"
!define APP_ID "com.pomet.desktop"
!define EXE "zelk-desktop.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The Evergreen WebView2 runtime's client id, under which its installed version is recorded.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; The running program's instance window, and the kind of the data-copy message (WM_COPYDATA,
; no data) that asks it to quit (platform/common/instance_message.h).
!define INSTANCE_CLASS "${APP_ID}-sic"
!define INSTANCE_TITLE "${APP_ID}-siw"
!define QUIT_REQUEST 1544
; How long a running copy is given to end, in steps of 250 ms: about 10 s.
!define CLOSE_STEPS 40
; The exit code of a setup or an uninstall that changed nothing because a file was held.
!define EXIT_HELD 2

Name "${PRODUCT}"
OutFile "${OUTPUT}"
Icon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An update without /D= goes where the program is installed.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} 설치"
VIAddVersionKey "LegalCopyright" "ZELK"

LoadLanguageFile "${NSISDIR}\Contrib\Language files\Korean.nlf"

Var Passive
Var Update
Var Relaunch
Var StartArgs
; Whether a running copy was asked to quit, and the first file that cannot be written ("" when
; every one can).
Var AskedToQuit
Var Held

Page directory SkipFolderPage
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; A passive setup asks nothing, and an update is never asked where to go.
Function SkipFolderPage
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

; $Held: the first of the program's files in $INSTDIR that exists and cannot be opened for
; writing (a running program's executable cannot), or "".
!macro HELD_FILE_CHECK name
  ${If} $Held == ""
  ${AndIf} ${FileExists} "$INSTDIR\${name}"
    ClearErrors
    FileOpen $R8 "$INSTDIR\${name}" a
    ${If} ${Errors}
      StrCpy $Held "$INSTDIR\${name}"
    ${Else}
      FileClose $R8
    ${EndIf}
  ${EndIf}
!macroend

; Asks a running copy of this user's, through its instance window, to quit (it ends as its
; tray's quit item ends it, its window state written), then waits, bounded, until its window is
; gone and the program's files can be written. Leaves $Held as HELD_FILE_CHECK does.
!macro CLOSE_PROGRAM un
Function ${un}CloseProgram
  StrCpy $AskedToQuit 0
  System::Call 'user32::FindWindowW(w "${INSTANCE_CLASS}", w "${INSTANCE_TITLE}") p .r1'
  ${If} $1 != 0
    ; COPYDATASTRUCT {ULONG_PTR dwData; DWORD cbData; (padding); PVOID lpData}.
    System::Call '*(p ${QUIT_REQUEST}, i 0, i 0, p 0) p .r2'
    ; WM_COPYDATA (0x4A), SMTO_ABORTIFHUNG (2): a copy that does not answer is not waited for here.
    System::Call 'user32::SendMessageTimeoutW(p r1, i 0x4A, p 0, p r2, i 2, i 5000, *p .r3) p .r4'
    System::Free $2
    StrCpy $AskedToQuit 1
  ${EndIf}
  StrCpy $R7 0
  ${Do}
    Call ${un}FindHeldFile
    System::Call 'user32::FindWindowW(w "${INSTANCE_CLASS}", w "${INSTANCE_TITLE}") p .r1'
    ${If} $Held == ""
    ${AndIf} $1 == 0
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $R7 $R7 + 1
  ${LoopUntil} $R7 >= ${CLOSE_STEPS}
  ; A copy that still shows its window but holds none of these files (one run from elsewhere)
  ; does not stop the setup.
  Call ${un}FindHeldFile
FunctionEnd
!macroend

Function FindHeldFile
  StrCpy $Held ""
  !insertmacro HELD_FILE_CHECK "${EXE}"
  !insertmacro HELD_FILE_CHECK "WebView2Loader.dll"
  !insertmacro HELD_FILE_CHECK "uninstall.exe"
FunctionEnd

; The uninstaller runs from a copy of its own, except with _?=, when uninstall.exe is itself.
Function un.FindHeldFile
  StrCpy $Held ""
  !insertmacro HELD_FILE_CHECK "${EXE}"
  !insertmacro HELD_FILE_CHECK "WebView2Loader.dll"
FunctionEnd

!insertmacro CLOSE_PROGRAM ""
!insertmacro CLOSE_PROGRAM "un."

; Puts `name`.new in place of `name`, the old one kept as `name`.old; $R9 becomes the count of
; files swapped in, and stays where it was when a swap fails (the rest is then not tried).
!macro SWAP_IN name index
  ${If} $R9 == ${index}
    Delete "$INSTDIR\${name}.old"
    ClearErrors
    ${If} ${FileExists} "$INSTDIR\${name}"
      Rename "$INSTDIR\${name}" "$INSTDIR\${name}.old"
    ${EndIf}
    ${IfNot} ${Errors}
      Rename "$INSTDIR\${name}.new" "$INSTDIR\${name}"
      ${If} ${Errors}
        ${If} ${FileExists} "$INSTDIR\${name}.old"
          Rename "$INSTDIR\${name}.old" "$INSTDIR\${name}"
        ${EndIf}
      ${Else}
        IntOp $R9 $R9 + 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

; Takes back a file SWAP_IN put in place: the old one again, or none where there was none.
!macro SWAP_BACK name index
  ${If} $R9 > ${index}
    Delete "$INSTDIR\${name}"
    ${If} ${FileExists} "$INSTDIR\${name}.old"
      Rename "$INSTDIR\${name}.old" "$INSTDIR\${name}"
    ${EndIf}
  ${EndIf}
!macroend

; The WebView2 runtime, machine-wide or for this user; "0.0.0.0" is left by a removed one.
Function WebviewRuntimeVersion
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

Function .onInit
  ${GetParameters} $R0
  StrCpy $Passive 0
  StrCpy $Relaunch 0
  StrCpy $StartArgs ""
  ; Everything after " /ARGS" belongs to the started program, and is not read as our switches.
  StrCpy $R1 $R0
  ${StrStr} $R2 " $R0" " /ARGS"
  ${If} $R2 != ""
    StrLen $R3 $R2
    StrLen $R4 " $R0"
    IntOp $R4 $R4 - $R3
    StrCpy $R1 " $R0" $R4
    StrCpy $StartArgs $R2 "" 6
    ; One blank separates /ARGS from the arguments.
    StrCpy $R5 $StartArgs 1
    ${If} $R5 == " "
      StrCpy $StartArgs $StartArgs "" 1
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R1 "/P" $R6
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $R1 "/R" $R6
  ${IfNot} ${Errors}
    StrCpy $Relaunch 1
  ${EndIf}
  StrCpy $Update 0
  ClearErrors
  ${GetOptions} $R1 "/UPDATE" $R6
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  SetShellVarContext current
  ; A file that cannot be written is a failure to handle here, never a box to answer.
  SetOverwrite try
  ; A running copy holds the program's files: it is asked to quit first.
  ${Do}
    Call CloseProgram
    ${If} $Held == ""
      ${Break}
    ${EndIf}
    DetailPrint "바꿀 수 없는 파일: $Held"
    ${If} ${Silent}
    ${OrIf} $Passive == 1
      Goto held
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "ZELK가 아직 실행 중이라 파일을 바꿀 수 없어요.$\r$\n$Held$\r$\n$\r$\nZELK를 끝낸 다음 다시 시도해 주세요." IDCANCEL held
  ${Loop}

  ; The new files beside the old ones first; then each swapped in, the old one put back if a
  ; swap fails, so that a failure leaves the installed program as it was.
  StrCpy $R6 0
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $R6 1
  ${EndIf}
  SetOutPath "$INSTDIR"
  ClearErrors
  File "/oname=$INSTDIR\${EXE}.new" "${PROGRAM_DIR}\${EXE}"
  File "/oname=$INSTDIR\WebView2Loader.dll.new" "${PROGRAM_DIR}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe.new"
  StrCpy $R9 0
  ${IfNot} ${Errors}
    !insertmacro SWAP_IN "${EXE}" 0
    !insertmacro SWAP_IN "WebView2Loader.dll" 1
    !insertmacro SWAP_IN "uninstall.exe" 2
  ${EndIf}
  ${If} $R9 != 3
    !insertmacro SWAP_BACK "${EXE}" 0
    !insertmacro SWAP_BACK "WebView2Loader.dll" 1
    !insertmacro SWAP_BACK "uninstall.exe" 2
    Goto failed
  ${EndIf}
  Delete "$INSTDIR\${EXE}.old"
  Delete "$INSTDIR\WebView2Loader.dll.old"
  Delete "$INSTDIR\uninstall.exe.old"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "ZELK"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $R9 $R8 $R7
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R9

  Call WebviewRuntimeVersion
  ${If} $0 == ""
    DetailPrint "WebView2 런타임이 설치되어 있지 않아요."
    ; Told, not asked, also in a passive install; a silent one shows nothing.
    MessageBox MB_OK|MB_ICONEXCLAMATION "ZELK를 쓰려면 Microsoft Edge WebView2 런타임이 필요해요.$\r$\nhttps://go.microsoft.com/fwlink/p/?LinkId=2124703 에서 설치해 주세요." /SD IDOK
  ${EndIf}

  ${If} $Relaunch == 1
    Exec '"$INSTDIR\${EXE}" $StartArgs'
  ${EndIf}
  Return

failed:
  ; The new files go again; a folder this setup made goes with them.
  Delete "$INSTDIR\${EXE}.new"
  Delete "$INSTDIR\WebView2Loader.dll.new"
  Delete "$INSTDIR\uninstall.exe.new"
  ${If} $R6 == 1
    SetOutPath "$TEMP"
    RMDir "$INSTDIR"
  ${EndIf}
  DetailPrint "ZELK를 설치하지 못했어요."
  ${IfNot} ${Silent}
  ${AndIf} $Passive == 0
    MessageBox MB_OK|MB_ICONSTOP "ZELK를 설치하지 못했어요. 설치된 ZELK는 그대로예요." /SD IDOK
  ${EndIf}
held:
  ; The copy that was asked to quit and ended runs again, unchanged, as an update would have
  ; started the new one.
  ${If} $Relaunch == 1
  ${AndIf} $AskedToQuit == 1
  ${AndIf} ${FileExists} "$INSTDIR\${EXE}"
    System::Call 'user32::FindWindowW(w "${INSTANCE_CLASS}", w "${INSTANCE_TITLE}") p .r1'
    ${If} $1 == 0
      Exec '"$INSTDIR\${EXE}" $StartArgs'
    ${EndIf}
  ${EndIf}
  SetErrorLevel ${EXIT_HELD}
  Quit
SectionEnd

; The shortcut names the application id the program gives itself, so Windows groups its
; window and notifications under the shortcut: PKEY_AppUserModel_ID through IPropertyStore.
Function SetShortcutAppId
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r0'
  ${If} $0 <> 0
    Return
  ${EndIf}
  ; IPersistFile: Load (5), Save (6).
  System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r0'
  ${If} $0 = 0
    System::Call '$2->5(w "$SMPROGRAMS\${PRODUCT}.lnk", i 2) i .r0'
    ; IPropertyStore: SetValue (6), Commit (7).
    System::Call '$1->0(g "{886d8eeb-8cf2-4446-8d02-cdba1dbdcf99}", *p .r3) i .r0'
    ${If} $0 = 0
      ; PROPERTYKEY {fmtid, pid} and a PROPVARIANT of type VT_LPWSTR (31).
      System::Call '*(&g16 "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
      System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, w "${APP_ID}", p 0) p .r5'
      System::Call '$3->6(p r4, p r5) i .r0'
      System::Call '$3->7() i .r0'
      System::Call '$3->2()'
      System::Free $4
      System::Free $5
      System::Call '$2->6(w "$SMPROGRAMS\${PRODUCT}.lnk", i 1) i .r0'
    ${EndIf}
    System::Call '$2->2()'
  ${EndIf}
  System::Call '$1->2()'
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  ; A running copy (the usual case: it lives in the tray) is asked to quit; one that holds its
  ; files still leaves everything in place.
  ${Do}
    Call un.CloseProgram
    ${If} $Held == ""
      ${Break}
    ${EndIf}
    DetailPrint "지울 수 없는 파일: $Held"
    ${If} ${Silent}
      Goto held
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "ZELK가 아직 실행 중이라 지울 수 없어요.$\r$\n$Held$\r$\n$\r$\nZELK를 끝낸 다음 다시 시도해 주세요." IDCANCEL held
  ${Loop}

  ; The program's files, shortcut and entries; the user's data in the roaming application-data
  ; folder (settings, window state, the webview's profile in the local one) stays.
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The sign-in entry the program may have written.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "${PRODUCT}"
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run" "${PRODUCT}"
  Return

held:
  SetErrorLevel ${EXIT_HELD}
  Quit
SectionEnd
