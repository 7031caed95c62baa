# Installing and packaging: the programs into bin, the manual pages into share/man, the example
# BBS directory and the guides into share/doc/gatekeep; cpack -G DEB makes a Debian package of
# the same.
include(GNUInstallDirs)

set(GATEKEEP_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/gatekeep)

# Every program, also those that tools/ adds after this file is read: the list is taken when the
# top directory has been read to its end.
function(gatekeep_install_programs)
  set(programs GATEKEEP)
  if(TARGET KITTY)
    list(APPEND programs KITTY)
  endif()
  get_property(tools GLOBAL PROPERTY GATEKEEP_TOOLS)
  list(APPEND programs ${tools})
  list(REMOVE_DUPLICATES programs)
  install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL gatekeep_install_programs)

# The pages are taken by their suffix when installing, so a page added to docs/man is installed
# without a change here.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        FILES_MATCHING PATTERN "*.1")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man5
        FILES_MATCHING PATTERN "*.5")
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${GATEKEEP_DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${GATEKEEP_DOC_DIR}
        FILES_MATCHING PATTERN "*.md" PATTERN "man" EXCLUDE)
# The fail2ban filter and jail for gatekeep-host's log, to copy into /etc/fail2ban.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/fail2ban DESTINATION ${GATEKEEP_DOC_DIR})
# The sysop's files are DOS text: copied byte for byte, as they are.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/bbs DESTINATION ${GATEKEEP_DOC_DIR}/examples)

set(CPACK_PACKAGE_NAME gatekeep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The sysop of the BBS <sysop@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "connection gatekeeper and contribution status command for a packet-radio BBS")
set(CPACK_PACKAGE_DESCRIPTION
    "GATEKEEP is started by the host BBS for each connecting station: it reminds members of \
their yearly contribution, leads new users through a questionnaire, shows welcome bulletins and \
checks passwords by five random positions. KITTY shows a caller the state of its contribution. \
gatekeep-check checks a BBS directory before it goes live.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The C and C++ libraries that the programs link, found by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
