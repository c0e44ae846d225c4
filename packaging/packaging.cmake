# Install layout and packages: a .deb for Linux, a .zip for Windows.
include(GNUInstallDirs)

if(WIN32)
  # The .zip: tagloom.exe, tagloomw.exe, tloom.exe and README.md at the top, the examples
  # in a folder of their own (a TAGLOOM.INI beside the programs would change
  # their code table whenever they are started from there).
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/tour.txt ${PROJECT_SOURCE_DIR}/examples/TAGLOOM.INI
          DESTINATION examples)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/tagloom.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES
            ${PROJECT_SOURCE_DIR}/examples/tour.txt
            ${PROJECT_SOURCE_DIR}/examples/TAGLOOM.INI
            ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# tloom's manual page, and completion for bash and zsh where they look for it.
if(UNIX)
  set(BASH_COMPLETIONS ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  set(ZSH_COMPLETIONS ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  set(COMPLETIONS ${PROJECT_SOURCE_DIR}/packaging/completions)
  install(FILES ${COMPLETIONS}/tagloom.bash DESTINATION ${BASH_COMPLETIONS} RENAME tagloom)
  install(FILES ${COMPLETIONS}/_tagloom DESTINATION ${ZSH_COMPLETIONS})  # tagloom and tagloomw
  if(TARGET tagloomw)
    install(FILES ${COMPLETIONS}/tagloom.bash DESTINATION ${BASH_COMPLETIONS} RENAME tagloomw)
  endif()
  if(TARGET tloom)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/tloom.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${COMPLETIONS}/tloom.bash DESTINATION ${BASH_COMPLETIONS} RENAME tloom)
    install(FILES ${COMPLETIONS}/_tloom DESTINATION ${ZSH_COMPLETIONS})
  endif()
endif()

# The windowed program shows up in desktop menus (started with no file, it shows the help text).
if(TARGET tagloomw AND UNIX)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tagloomw.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/tagloomw.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME "tagloom")
set(CPACK_PACKAGE_VENDOR "TAGLOOM")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert text with backslash codes to HTML and back")
set(CPACK_PACKAGE_DESCRIPTION
    "TAGLOOM turns plain text marked up with short backslash codes into HTML, turns HTML back into those codes, strips every code from a file, and prints its code tables and a template page. tloom does the same as a filter and for many files at once.")
set(CPACK_PACKAGE_CONTACT "TAGLOOM maintainers <maintainers@tagloom.invalid>")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_DEBIAN_PACKAGE_SECTION "text")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # Library dependencies (the C++ runtime, the window toolkit) are read off the binaries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
