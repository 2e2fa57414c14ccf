; The installer of Quorvix for one user: no administrator's rights, everything in the user's own
; folders and registry (HKCU), and an uninstaller that takes all of it away again. The build
; (packaging/windows/CMakeLists.txt) defines VERSION, VERSION4 (four numbers), STAGE (the
; folder of the files), FILES and EXTENSIONS (the includes it makes), ICON and OUTFILE.
Unicode true
; The 32-bit stub is the default; the program and its DLLs are 64-bit.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include "${FILES}"
!include "${EXTENSIONS}"

!define EXE quorvix.exe
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvix"
!define APPLICATION_KEY "Software\Classes\Applications\${EXE}"
; A shell change of file associations (SHCNE_ASSOCCHANGED), so Explorer's menus see ours.
!define ASSOCIATIONS_CHANGED "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"

Name "Quorvix"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quorvix"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!define MUI_ABORTWARNING
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "Quorvix"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка Quorvix"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "© 2026 Quorvix developers, MIT License"

Function .onInit
    SetShellVarContext current
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

; "Open with" offers the program for files of this extension; what opens them by default is
; left as it is.
!macro OPEN_WITH extension
    WriteRegStr HKCU "${APPLICATION_KEY}\SupportedTypes" "${extension}" ""
    WriteRegStr HKCU "Software\Classes\${extension}\OpenWithList\${EXE}" "" ""
!macroend

!macro UN_OPEN_WITH extension
    DeleteRegKey HKCU "Software\Classes\${extension}\OpenWithList\${EXE}"
    Push "Software\Classes\${extension}\OpenWithList"
    Call un.DeleteKeyIfEmpty
    Push "Software\Classes\${extension}"
    Call un.DeleteKeyIfEmpty
!macroend

Section
    ; The folder the program goes into, kept when some of it was there before, so the
    ; uninstaller removes the part the installer made and no more.
    StrCpy $0 "$INSTDIR"
    StrCpy $1 ""
    made:
        IfFileExists "$0\*.*" madeAll
        StrCpy $1 "$0"
        Push $0
        Call ParentFolder
        Pop $0
        StrCmp $0 "" madeAll made
    madeAll:
    ; Installed over an earlier install: the folders that one made.
    StrCmp $1 "" 0 +2
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "MadeFolder"
    !insertmacro QUORVIX_INSTALL_FILES
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Quorvix.lnk" "$INSTDIR\${EXE}"

    WriteRegStr HKCU "${APPLICATION_KEY}" "FriendlyAppName" "Quorvix"
    WriteRegStr HKCU "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
    !insertmacro QUORVIX_EXTENSIONS OPEN_WITH

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Quorvix"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "MadeFolder" "$1"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    System::Call "${ASSOCIATIONS_CHANGED}"
SectionEnd

Section "Uninstall"
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "MadeFolder"
    !insertmacro QUORVIX_REMOVE_FILES
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The folders above it that the installer made, if they are empty now.
    StrCmp $1 "" removedAll
    StrCpy $0 "$INSTDIR"
    removed:
        StrCmp $0 $1 removedLast
        Push $0
        Call un.ParentFolder
        Pop $0
        StrCmp $0 "" removedAll
        RMDir "$0"
        Goto removed
    removedLast:
    removedAll:
    Delete "$SMPROGRAMS\Quorvix.lnk"

    DeleteRegKey HKCU "${APPLICATION_KEY}"
    Push "Software\Classes\Applications"
    Call un.DeleteKeyIfEmpty
    !insertmacro QUORVIX_EXTENSIONS UN_OPEN_WITH
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    Push "Software\Microsoft\Windows\CurrentVersion\Uninstall"
    Call un.DeleteKeyIfEmpty
    System::Call "${ASSOCIATIONS_CHANGED}"
SectionEnd

; The folder a path is in ("" for a drive's root): the path on the stack is replaced by it.
!macro PARENT_FOLDER prefix
Function ${prefix}ParentFolder
    Exch $0
    Push $1
    Push $2
    StrLen $1 $0
    loop:
        IntOp $1 $1 - 1
        IntCmp $1 0 none none
        StrCpy $2 $0 1 $1
        StrCmp $2 "\" found loop
    found:
        StrCpy $0 $0 $1
        StrCpy $2 $0 1 -1
        StrCmp $2 ":" none done
    none:
        StrCpy $0 ""
    done:
    Pop $2
    Pop $1
    Exch $0
FunctionEnd
!macroend
!insertmacro PARENT_FOLDER ""
!insertmacro PARENT_FOLDER "un."

; Deletes the HKCU key named on the stack when it has no subkey and no value, not even a
; default one: a key that holds something of another program's stays.
Function un.DeleteKeyIfEmpty
    Exch $0
    Push $1
    EnumRegKey $1 HKCU $0 0
    StrCmp $1 "" 0 keep
    EnumRegValue $1 HKCU $0 0
    StrCmp $1 "" 0 keep
    ClearErrors
    ReadRegStr $1 HKCU $0 ""
    IfErrors 0 keep
    DeleteRegKey HKCU $0
    keep:
    Pop $1
    Pop $0
FunctionEnd
