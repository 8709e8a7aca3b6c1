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
  # A .zip for Windows: the program, the manual as plain text in ASCII (hyphens, quotes and
  # arrows as a console in any code page shows them) with CR LF line ends, the README, the
  # licence and the examples.
  install(TARGETS quillmeter RUNTIME DESTINATION .)
  add_custom_command(OUTPUT quillmeter.txt
    COMMAND sh -c "groff -man -Tascii -P-cbou '${CMAKE_CURRENT_SOURCE_DIR}/doc/quillmeter.1' | sed 's/$/\\r/' > quillmeter.txt"
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/quillmeter.1
    VERBATIM)
  add_custom_target(plain_manual ALL DEPENDS quillmeter.txt)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillmeter.txt README.md LICENSE DESTINATION .)
  install(FILES ${QUILL_EXAMPLES} DESTINATION examples)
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

