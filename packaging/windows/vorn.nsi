; Vorn's Windows setup: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Vorn, where vorn.ini beside vorn.exe can be written;
; Start menu shortcuts (Vorn; Vorn - Capturar, a capture now; Vorn - Configurar,
; the running Vorn's window), an optional
; shortcut in the Startup folder, and an
; uninstaller in the user's Apps & features. /S installs and uninstalls
; silently (the default choices: no start at login, unless /STARTUP is
; given too); the uninstaller's exit
; code tells how it ended when it runs in place, "uninstall.exe /S _?=<folder>".
; makensis -DVERSION=5.0 -DSOURCE=<folder with vorn.exe, Vorn.chm, LICENSE.txt, THIRD-PARTY.txt> -DICON=<vorn.ico> -DOUTFILE=<setup.exe> vorn.nsi
; A 64-bit setup for a 64-bit program: it runs wherever vorn.exe does.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
!include MUI2.nsh
!include FileFunc.nsh
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorn"
Name "Vorn ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Vorn"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Vorn ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1046 "ProductName" "Vorn"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalação do Vorn ${VERSION}"
VIAddVersionKey /LANG=1046 "CompanyName" "Vorn developers"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Vorn developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The last page offers to start Vorn (a silent setup shows no page and starts nothing).
!define MUI_FINISHPAGE_RUN "$INSTDIR\vorn.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Iniciar o Vorn"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

; The tray menu's "Sai&r" (Sair1 in the program's main window).
!define VORN_SAIR 2006
!define SYNCHRONIZE 0x00100000

; A running Vorn holds vorn.exe: it is asked to end as its "Sair" ends it (after
; asking the user, unless silent) and waited for. Where it does not end, the
; setup stops and says so, with a non-zero exit code, instead of going on
; over a half-replaced folder.
!macro END_RUNNING_VORN un
Function ${un}EndRunningVorn
  FindWindow $0 "#32770" "Vorn ${VERSION}"
  StrCmp $0 0 ended
  IfSilent ask_done
  MessageBox MB_OKCANCEL|MB_ICONINFORMATION "O Vorn está em execução. Ele será encerrado para continuar." IDOK ask_done
  SetErrorLevel 2
  Quit
ask_done:
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r2)'
  System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r2) p .r3'
  SendMessage $0 ${WM_COMMAND} ${VORN_SAIR} 0 /TIMEOUT=5000
  StrCmp $3 0 check
  System::Call 'kernel32::WaitForSingleObject(p r3, i 10000) i .r4'
  System::Call 'kernel32::CloseHandle(p r3)'
check:
  FindWindow $0 "#32770" "Vorn ${VERSION}"
  StrCmp $0 0 ended
  IfSilent +2
  MessageBox MB_OK|MB_ICONSTOP "O Vorn em execução não pôde ser encerrado. Encerre-o pelo menu Sair e tente de novo."
  SetErrorLevel 2
  Quit
ended:
FunctionEnd
!macroend
!insertmacro END_RUNNING_VORN ""
!insertmacro END_RUNNING_VORN "un."

; All or nothing: a file of the folder that another program holds open (one
; that cannot be written) stops the setup or the uninstall, with a message and
; exit code 2, before anything is replaced or removed. On the stack: the
; file's name in $INSTDIR.
!macro STOP_IF_HELD un
Function ${un}StopIfHeld
  Exch $R0
  Push $R1
  IfFileExists "$INSTDIR\$R0" 0 free
  ClearErrors
  FileOpen $R1 "$INSTDIR\$R0" a
  IfErrors held
  FileClose $R1
  Goto free
held:
  IfSilent +2
  MessageBox MB_OK|MB_ICONSTOP "$INSTDIR\$R0 está em uso por outro programa. Feche-o e tente de novo."
  SetErrorLevel 2
  Quit
free:
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro STOP_IF_HELD ""
!insertmacro STOP_IF_HELD "un."

!macro CHECK_FILES un
  Push "vorn.exe"
  Call ${un}StopIfHeld
  Push "Vorn.chm"
  Call ${un}StopIfHeld
  Push "LICENSE.txt"
  Call ${un}StopIfHeld
  Push "THIRD-PARTY.txt"
  Call ${un}StopIfHeld
!macroend

Section "Vorn" SecProgram
  SectionIn RO
  ; The current user's Start menu, Startup folder and Apps & features.
  SetShellVarContext current
  Call EndRunningVorn
  !insertmacro CHECK_FILES ""
  SetOutPath "$INSTDIR"
  ; A file that cannot be replaced even so stops the setup with an error.
  SetOverwrite try
  ClearErrors
  File "${SOURCE}\vorn.exe"
  File "${SOURCE}\Vorn.chm"
  File "${SOURCE}\LICENSE.txt"
  File "${SOURCE}\THIRD-PARTY.txt"
  IfErrors 0 +4
  IfSilent +2
  MessageBox MB_OK|MB_ICONSTOP "Não foi possível gravar o Vorn em $INSTDIR."
  Abort
  SetOverwrite on
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Vorn.lnk" "$INSTDIR\vorn.exe" "" "$INSTDIR\vorn.exe" 0
  ; A capture now, through the running Vorn: Windows honours a shortcut key
  ; given to this shortcut (its Properties > Shortcut key).
  CreateShortcut "$SMPROGRAMS\Vorn - Capturar.lnk" "$INSTDIR\vorn.exe" "--capture" "$INSTDIR\vorn.exe" 0
  ; The running Vorn's window, for whoever cannot reach the tray icon.
  CreateShortcut "$SMPROGRAMS\Vorn - Configurar.lnk" "$INSTDIR\vorn.exe" "--settings" "$INSTDIR\vorn.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Vorn ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Vorn developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vorn.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  ; Run as it is (no copy in the temporary folder that goes on alone), so that
  ; its exit code is the uninstall's: 0 once all is removed, 2 when it stopped.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Short enough for the components list, which cuts longer names.
Section /o "Iniciar com o Windows" SecStartup
  SetShellVarContext current
  CreateShortcut "$SMSTARTUP\Vorn.lnk" "$INSTDIR\vorn.exe" "" "$INSTDIR\vorn.exe" 0
SectionEnd

; What it installed goes; the user's options (vorn.ini) and pictures stay, and
; with them the folder.
Section "Uninstall"
  SetShellVarContext current
  Call un.EndRunningVorn
  !insertmacro CHECK_FILES "un."
  Delete "$INSTDIR\vorn.exe"
  Delete "$INSTDIR\Vorn.chm"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Run in place (_?=), the uninstaller cannot remove its own running file: a
  ; copy of it in the temporary folder does, once this one has ended.
  IfFileExists "$INSTDIR\uninstall.exe" 0 +3
  CopyFiles /SILENT "$INSTDIR\uninstall.exe" "$TEMP\vorn-uninstall-leftover.exe"
  Exec '"$TEMP\vorn-uninstall-leftover.exe" /S /LEFTOVER _?=$INSTDIR'
  Delete "$SMPROGRAMS\Vorn.lnk"
  Delete "$SMPROGRAMS\Vorn - Capturar.lnk"
  Delete "$SMPROGRAMS\Vorn - Configurar.lnk"
  Delete "$SMSTARTUP\Vorn.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  RMDir "$INSTDIR"
SectionEnd

; /STARTUP chooses the start at login, for a silent setup (which shows no
; components page) as for the page's first showing.
Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/STARTUP" $R1
  IfErrors +2
  SectionSetFlags ${SecStartup} ${SF_SELECTED}
FunctionEnd

; The copy that removes what an uninstaller run in place left, its own file,
; once that one has ended (within half a minute), and the folder if empty.
Function un.onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/LEFTOVER" $R1
  IfErrors done
  StrCpy $R2 0
retry:
  Delete "$INSTDIR\uninstall.exe"
  IfFileExists "$INSTDIR\uninstall.exe" 0 gone
  IntOp $R2 $R2 + 1
  IntCmp $R2 300 gone
  Sleep 100
  Goto retry
gone:
  RMDir "$INSTDIR"
  SetErrorLevel 0
  Quit
done:
FunctionEnd

; What the components page says of each part when the pointer is over it.
LangString DESC_SecProgram ${LANG_PORTUGUESEBR} "O Vorn, a sua ajuda e os atalhos no menu Iniciar (Vorn; Vorn - Capturar, que captura a tela na hora; Vorn - Configurar, que abre a janela do Vorn)."
LangString DESC_SecStartup ${LANG_PORTUGUESEBR} "Inicia o Vorn a cada entrada no Windows, com o seu ícone na área de notificação."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_SecProgram)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecStartup} $(DESC_SecStartup)
!insertmacro MUI_FUNCTION_DESCRIPTION_END
