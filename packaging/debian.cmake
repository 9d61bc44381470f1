# The Debian package, built with `cpack -G DEB` in the build tree: the three programs, their manual
# pages and the README, with a maintainer script that makes the hardware program runnable, with its
# capability, by the members of the group quelnix only.
set(QUELNIX_PACKAGE_MAINTAINER "Quelnix developers <quelnix-dev@example.org>"
    CACHE STRING "Maintainer field of the Debian package, as \"Name <address>\"")

# The changelog is the package's history: a new project version needs its entry first.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog QUELNIX_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QUELNIX_CHANGELOG_TOP MATCHES "^quelnix \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog starts with \"${QUELNIX_CHANGELOG_TOP}\", not with "
                      "version ${PROJECT_VERSION}: add an entry for it at the top")
endif()

# Debian wants both compressed as gzip -9n (no name, no time stamp) in the package's doc directory.
set(QUELNIX_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${QUELNIX_CHANGELOG_GZ}
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${QUELNIX_CHANGELOG_GZ}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
  COMMENT "Compressing the package changelog")
add_custom_target(package_changelog ALL DEPENDS ${QUELNIX_CHANGELOG_GZ})
install(FILES ${QUELNIX_CHANGELOG_GZ} ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelnix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUELNIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench utility for a 48-channel 12-bit ISA ADC card")
# The extended description as the control file holds it: lines of at most 79 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A text-mode program that checks the card in a terminal: a single-channel\n"
  "monitor with a code histogram and span statistics, then a scan of all 48\n"
  "channels, both logged to tab-separated files. quelnix runs on the card\n"
  "through the I/O ports, quelnix-sim against a simulated card, and\n"
  "quelnix-report turns the logs into a noise report, as text or one HTML page.\n"
  "\n"
  "The package lets the members of the group quelnix run quelnix with the\n"
  "capability CAP_SYS_RAWIO, which it gives up as soon as the ports are granted.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libcap2-bin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
# One package of what `cmake --install` installs (the unnamed component) and the Debian doc files.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
include(CPack)
