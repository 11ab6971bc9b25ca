; The Windows program's setup program (NSIS 3, built by makensis on the build machine).
; Per user, without elevation: the program folder in %LOCALAPPDATA%\Programs\ZELK, a Start-menu
; shortcut carrying the program's application id, the uninstaller and its entry under HKCU.
; The switches the program's updater passes: /P (passive: progress only, no questions), /S
; (silent), /UPDATE (an update of an installed program), /R (start the program when done) and
; /ARGS, after which the rest of the command line is the started program's arguments.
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

Name "${PRODUCT}"
OutFile "${OUTPUT}"
Icon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} 설치"
VIAddVersionKey "LegalCopyright" "ZELK"

LoadLanguageFile "${NSISDIR}\Contrib\Language files\Korean.nlf"

Var Passive
Var Relaunch
Var StartArgs

Page directory SkipWhenPassive
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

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
FunctionEnd

Section "${PRODUCT}"
  SetShellVarContext current
  ; A running copy of the program holds its files: an update waits for it to end.
  StrCpy $R7 0
  ${Do}
    ClearErrors
    FileOpen $R8 "$INSTDIR\${EXE}" a
    ${If} ${Errors}
      ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
        ${Break}
      ${EndIf}
    ${Else}
      FileClose $R8
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $R7 $R7 + 1
  ${LoopUntil} $R7 >= 40

  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}\${EXE}"
  File "${PROGRAM_DIR}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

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
    ; A passive install asks nothing; the program says the same when it starts.
    ${If} $Passive == 0
      MessageBox MB_OK|MB_ICONEXCLAMATION "ZELK 를 쓰려면 Microsoft Edge WebView2 런타임이 필요해요.$\r$\nhttps://go.microsoft.com/fwlink/p/?LinkId=2124703 에서 설치해 주세요." /SD IDOK
    ${EndIf}
  ${EndIf}

  ${If} $Relaunch == 1
    Exec '"$INSTDIR\${EXE}" $StartArgs'
  ${EndIf}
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
SectionEnd
