; The Windows installer: the zip's folder into Program Files\Kelvast (as an
; administrator, as that folder needs), a Start menu entry for the window,
; and an uninstaller that removes what was installed and nothing else.
; makensis -DVERSION=0.1.0.6 -DSTAGE=folder -DICON=kelvast.ico -DOUTFILE=setup.exe kelvast.nsi
Target amd64-unicode  ; a 64-bit installer, for a 64-bit program (and for wine64)
SetCompressor /SOLID lzma
Name "Kelvast ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kelvast"
RequestExecutionLevel admin
ManifestDPIAware true
Icon "${ICON}"
UninstallIcon "${ICON}"
VIProductVersion "1.0.0.0"
VIAddVersionKey "ProductName" "Kelvast"
VIAddVersionKey "ProductVersion" "1.0.0.0"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Kelvast installer"
VIAddVersionKey "LegalCopyright" "Kelvast"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Kelvast"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Kelvast.lnk" "$INSTDIR\kelvast-window.exe"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvast" "DisplayName" "Kelvast"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvast" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvast" "DisplayIcon" "$INSTDIR\kelvast-window.exe"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvast" "UninstallString" '"$INSTDIR\uninstall.exe"'
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Kelvast.lnk"
  DeleteRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvast"
  Delete "$INSTDIR\kelvast.exe"
  Delete "$INSTDIR\kelvast-window.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\README.md"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
