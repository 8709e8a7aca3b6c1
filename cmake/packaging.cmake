# What a build installs, and the package CPack makes of it: a .deb on Linux, a .zip on Windows.
# Included by the top CMakeLists.txt.

# The nightly job, ready to install: the Linux script and its config, the systemd units, and
# the Windows batch file.
set(QUILL_EXAMPLES
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/quillmeter-nightly.sh
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/quillmeter-nightly.conf
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/quillmeter-nightly.service
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/quillmeter-nightly.timer
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/NIGHTLY.BAT
)

if(WIN32)
  # A .zip for Windows, of what a Windows board uses: the program, the manual rendered for
  # Windows as plain text in ASCII (hyphens, quotes and arrows as a console in any code page
  # shows them), a README of its own, the licence and the nightly batch file, every text with
  # CR LF line ends (cmd.exe misreads labels in a batch file without them).
  install(TARGETS quillmeter RUNTIME DESTINATION .)
  add_custom_command(OUTPUT quillmeter.txt
    COMMAND sh -c "groff -rW1 -man -Tascii -P-cbou '${CMAKE_CURRENT_SOURCE_DIR}/doc/quillmeter.1' | sed 's/$/\\r/' > quillmeter.txt"
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/quillmeter.1
    VERBATIM)
  set(windows_texts)
  foreach(pair "doc/windows/README.TXT;README.TXT" "LICENSE;LICENSE.TXT" "examples/NIGHTLY.BAT;NIGHTLY.BAT")
    list(GET pair 0 from)
    list(GET pair 1 to)
    add_custom_command(OUTPUT ${to}
      COMMAND sh -c "sed 's/\\r*$/\\r/' '${CMAKE_CURRENT_SOURCE_DIR}/${from}' > '${to}'"
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${from}
      VERBATIM)
    list(APPEND windows_texts ${CMAKE_CURRENT_BINARY_DIR}/${to})
  endforeach()
  add_custom_target(windows_texts ALL DEPENDS quillmeter.txt README.TXT LICENSE.TXT NIGHTLY.BAT)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillmeter.txt ${windows_texts} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME quillmeter)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME quillmeter-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
else()
  include(GNUInstallDirs)
  install(TARGETS quillmeter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page and the changelog compressed as Debian wants them; -n leaves out the name and
  # time stamp so that two builds give the same bytes.
  foreach(doc quillmeter.1 changelog)
    if(doc STREQUAL quillmeter.1)
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/doc/quillmeter.1)
    else()
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/doc/debian/changelog)
    endif()
    add_custom_command(OUTPUT ${doc}.gz
      COMMAND gzip -n9 -c ${source} > ${CMAKE_CURRENT_BINARY_DIR}/${doc}.gz
      DEPENDS ${source}
      VERBATIM)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS quillmeter.1.gz changelog.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillmeter.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz doc/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${QUILL_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The nightly script's conf, in /etc for a package only (a staged install, as CPack's): the
  # package manager keeps a sysop's edited copy across upgrades as a conffile. A plain
  # `cmake --install` leaves /etc alone; the README installs the conf where none is.
  install(CODE "
    if(DEFINED ENV{DESTDIR} AND NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
      file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/examples/quillmeter-nightly.conf\"
        DESTINATION /etc/quillmeter RENAME nightly.conf PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/doc/debian/conffiles)

  set(QUILL_MAINTAINER "QUILLMETER developers <quillmeter@example.org>"
    CACHE STRING "Maintainer named in the .deb")
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME quillmeter)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "${QUILL_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "call/message ratio maintenance of a BBS user base")
  # CPack puts the summary first and indents these lines as the extended description.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "QUILLMETER is the nightly maintenance job of a bulletin-board system's user
  base (USERS.BBS, LASTREAD.BBS and COMBINED.BBS). It deletes devalidated and
  long-inactive users, sets each user's security level and flags from the
  ratio of calls to messages posted, and keeps the previous files as .BAK.
  It also writes two bulletins for callers, in plain CP437 and in ANSI colour,
  and an optional run log.")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  include(CPack)
endif()

