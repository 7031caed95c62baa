# Installing and packaging: the programs into bin, the manual pages into share/man, the example
# BBS directory and the guides into share/doc/gatekeep, the telnet service's systemd units into
# lib/systemd/system; cpack -G DEB makes a Debian package of the same.
include(GNUInstallDirs)

set(GATEKEEP_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/gatekeep)

# The programs, listed in the top CMakeLists.txt.
install(TARGETS ${GATEKEEP_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The maintainer named in the package and at the top of its changelog: whoever builds the package
# for a BBS sets it (-DGATEKEEP_MAINTAINER="Name <address>"). Debian wants a name and an address
# of a real mail domain (not localhost).
set(GATEKEEP_MAINTAINER "GATEKEEP developers <gatekeep@example.org>"
    CACHE STRING "The package's maintainer: Name <address>")

find_program(GATEKEEP_GZIP gzip REQUIRED)
# Compressed as Debian wants it (gzip -9n: no name, no time stamp, so that two builds give the
# same bytes); man reads them so everywhere.
function(gatekeep_compress source compressed)
  get_filename_component(name ${compressed} NAME_WLE)
  get_filename_component(directory ${compressed} DIRECTORY)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${directory}/${name}
    COMMAND ${GATEKEEP_GZIP} -9nf ${directory}/${name}
    DEPENDS ${source}
    VERBATIM)
endfunction()

# Every page of docs/man, by its suffix, so that a page added there is installed without a change
# here (after cmake runs again, which the build does by itself when the folder changes).
file(GLOB GATEKEEP_MANUAL_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.[1-9])
set(GATEKEEP_PACKAGE_FILES)
foreach(page ${GATEKEEP_MANUAL_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*[.]" "" section ${name})
  gatekeep_compress(${page} ${CMAKE_BINARY_DIR}/man/${name}.gz)
  list(APPEND GATEKEEP_PACKAGE_FILES ${CMAKE_BINARY_DIR}/man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The Debian changelog: its version is written in it, the maintainer filled in.
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog
               @ONLY)
gatekeep_compress(${CMAKE_BINARY_DIR}/debian/changelog
                  ${CMAKE_BINARY_DIR}/debian/package/changelog.gz)
list(APPEND GATEKEEP_PACKAGE_FILES ${CMAKE_BINARY_DIR}/debian/package/changelog.gz)
add_custom_target(gatekeep_package_files ALL DEPENDS ${GATEKEEP_PACKAGE_FILES})
install(FILES ${CMAKE_BINARY_DIR}/debian/package/changelog.gz
              ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${GATEKEEP_DOC_DIR})

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${GATEKEEP_DOC_DIR})
# The guides in docs/ beside the README, as in the source tree, so that the links between them,
# the README's and the example's hold in the installed copy too.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${GATEKEEP_DOC_DIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "man" EXCLUDE PATTERN "fail2ban" EXCLUDE)
# The fail2ban filter and jail for gatekeep-host's log, to copy into /etc/fail2ban.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/fail2ban DESTINATION ${GATEKEEP_DOC_DIR})
# The telnet service's systemd units, where systemd finds the units of packages (below the prefix:
# /usr/lib/systemd/system in the package, /usr/local/lib/systemd/system from source). They are
# shipped, never enabled: the sysop names the BBS's program first, then enables the socket.
install(FILES ${CMAKE_SOURCE_DIR}/tools/gatekeep-host/systemd/gatekeep.socket
              ${CMAKE_SOURCE_DIR}/tools/gatekeep-host/systemd/gatekeep@.service
        DESTINATION lib/systemd/system)
# The sysop's files are DOS text: copied byte for byte, as they are.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/bbs DESTINATION ${GATEKEEP_DOC_DIR}/examples)

set(CPACK_PACKAGE_NAME gatekeep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${GATEKEEP_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "connection gatekeeper and contribution status command for a packet-radio BBS")
# Lines of at most 80 characters, as a Debian description has them.
set(CPACK_PACKAGE_DESCRIPTION
    "GATEKEEP is started by the host BBS for each connecting station: it reminds
members of their yearly contribution, leads new users through a questionnaire,
shows welcome bulletins and checks passwords by five random positions. KITTY
shows a caller the state of its contribution. For the sysop: gatekeep-check
checks a BBS directory before it goes live, gatekeep-edit edits its DOS files
from Linux, bbs-session tries a dialogue on it; for the host's side:
gatekeep-host serves a station's connection (ax25d, inetd, systemd), with
one-time codes that gatekeep-otp enrols, and gatekeep-mail delivers the
notices of MAIL.IN.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries that the programs link (the C and C++ libraries, liboath0 for the one-time codes,
# libqrencode4 for gatekeep-otp's QR code), found by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
