# Installation in the GNUInstallDirs layout: the two programs, the two
# simulated-platform binaries and focuscope's clipboard owner in bin/, a
# manual page for each program in share/man/man1/ and for each simulated
# platform's file format in share/man/man5/, focuscope's .desktop file
# for KWin in share/applications/, and a Debian package whose dependencies
# are read off the libraries the binaries link (dpkg-shlibdeps).

install(TARGETS focuscope focuscope-sim orvane-speech orvane-speech-sim
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# focuscope starts its clipboard owner and its KWin helper from its own
# directory.
if(TARGET focuscope-clipboard-owner)
  install(TARGETS focuscope-clipboard-owner focuscope-kwin-connect
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# KDE Plasma's KWin offers its keyboard and window protocols only to an
# executable that an installed .desktop file names in Exec= by its absolute
# path and lists them for: the file names the installed focuscope-kwin-connect
# (which opens focuscope's connection to KWin), under the prefix of this
# install (`--prefix` and the package's /usr included).
if(TARGET focuscope-clipboard-owner)
  set(FOCUSCOPE_DESKTOP_TEMPLATE
    ${PROJECT_SOURCE_DIR}/probe/platform/linux/kde/focuscope.desktop.in)
  install(CODE "
    set(FOCUSCOPE_KWIN_CONNECT_EXEC
      \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/focuscope-kwin-connect\")
    configure_file(${FOCUSCOPE_DESKTOP_TEMPLATE}
      ${CMAKE_BINARY_DIR}/desktop-entry/focuscope.desktop @ONLY)
    file(INSTALL ${CMAKE_BINARY_DIR}/desktop-entry/focuscope.desktop
      DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")")
endif()

# Manual pages are written in scdoc's format and turned into roff at build
# time; without scdoc they are left out (the build says so).
find_program(SCDOC scdoc)
if(SCDOC)
  set(MAN_PAGES)
  foreach(page focuscope.1 orvane-speech.1 focuscope-sim.5 orvane-speech-sim.5)
    set(source ${PROJECT_SOURCE_DIR}/doc/man/${page}.scd)
    set(output ${CMAKE_BINARY_DIR}/man/${page})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${SCDOC} < ${source} > ${output}
      DEPENDS ${source}
      COMMENT "Manual page ${page}"
      VERBATIM)
    list(APPEND MAN_PAGES ${output})
    string(REGEX MATCH "[0-9]+$" section ${page})
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${MAN_PAGES})
else()
  message(STATUS "scdoc not found: manual pages are not built")
endif()

set(CPACK_PACKAGE_NAME focuscope-orvane)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_CONTACT "focuscope and orvane-speech developers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Desktop helpers of a dictation application: screen context and speech recognition")
set(CPACK_PACKAGE_INSTALL_DIRECTORY focuscope-orvane)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without debug information: KWin reads a permitted client's whole executable
# before it answers it, in time that grows with the file's size (the KWin
# helper's, now that it alone is permitted; focuscope's own start is faster
# stripped too).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
include(CPack)
