# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# A Debian package of the installed programs, manual pages, copyright file
# and changelog:
#   cpack -G DEB    (in the build directory)
# Its Depends field is worked out when cpack runs, from the programs then
# built (cmake/package-depends.cmake).
set(PACKAGE_MAINTAINER "The pbxtools authors <pbxtools@example.org>" CACHE STRING
  "The package's Maintainer field, \"Name <address>\": whoever builds and ships the package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pbxtools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IP-PBX appliance tools: bulk SIP extensions, board model, CGI query guard")
set(CPACK_PACKAGE_DESCRIPTION
  "extbatch adds SIP extensions in bulk to the PBX's users file, from an uploaded
extension file or as a numbered range; boardmodel prints the board's model
name from its flash card; queryguard vets a CGI request's QUERY_STRING.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# dpkg names the architecture differently from the compiler; the toolchain
# files here say which one they build for. Another cross toolchain must be
# told (cpack refuses to guess, see cmake/package-depends.cmake).
set(PACKAGE_ARCHITECTURE "${CROSS_DEBIAN_ARCHITECTURE}" CACHE STRING
  "The package's Debian architecture (armhf, arm64, ...); empty for a native build: dpkg's own")
if(PACKAGE_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PACKAGE_ARCHITECTURE})
endif()
set(CPACK_PBXTOOLS_CROSSCOMPILING ${CMAKE_CROSSCOMPILING})

# The changelog, whose latest entry must be this version's. Its date is the
# packages' time stamp unless SOURCE_DATE_EPOCH says otherwise, as Debian's
# own tools derive it from a changelog.
set(changelog ${PROJECT_SOURCE_DIR}/cmake/changelog)
file(STRINGS ${changelog} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^pbxtools \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/changelog's latest entry is not for version ${PROJECT_VERSION}: ${changelog_head}")
endif()
file(STRINGS ${changelog} changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT changelog_trailer MATCHES
    ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "cmake/changelog: no date in the latest entry's trailer line: ${changelog_trailer}")
endif()
set(day 1${CMAKE_MATCH_1})  # the fields of two digits with a leading 1, so that 08 is not octal
list(FIND months ${CMAKE_MATCH_2} month)  # 0 for January
set(year ${CMAKE_MATCH_3})
set(time_of_day "(1${CMAKE_MATCH_4} - 100) * 3600 + (1${CMAKE_MATCH_5} - 100) * 60 + 1${CMAKE_MATCH_6} - 100")
set(offset "${CMAKE_MATCH_7}((1${CMAKE_MATCH_8} - 100) * 3600 + (1${CMAKE_MATCH_9} - 100) * 60)")
# Days since 1970-01-01, in years that start in March so that the leap day
# comes last.
if(month LESS 2)
  math(EXPR year "${year} - 1")
endif()
math(EXPR day_of_year "(153 * ((${month} + 10) % 12) + 2) / 5 + ${day} - 101")
math(EXPR year_of_era "${year} % 400")
math(EXPR days "${year} / 400 * 146097 + ${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year} - 719468")
math(EXPR CPACK_PBXTOOLS_SOURCE_DATE_EPOCH "${days} * 86400 + ${time_of_day} - ${offset}")

include(${PROJECT_SOURCE_DIR}/cmake/gzip.cmake)
install_gzipped(changelog_gz DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES ${changelog})

# The copyright file in Debian's machine-readable format, from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "^Copyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE does not start with a line \"Copyright (c) <year> <holder>\"")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(WRITE ${PROJECT_BINARY_DIR}/package/copyright.new
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${copyright_holder}
License: ISC

License: ISC
${license_text}
")
configure_file(${PROJECT_BINARY_DIR}/package/copyright.new ${PROJECT_BINARY_DIR}/package/copyright COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Static programs are what a board with an unknown or old C library needs;
# lintian is told so.
if(STATIC)
  file(WRITE ${PROJECT_BINARY_DIR}/package/lintian-overrides.new
"# Linked statically on purpose, for boards whose C library is unknown or older.
${CPACK_PACKAGE_NAME}: statically-linked-binary [usr/bin/*]
")
  configure_file(${PROJECT_BINARY_DIR}/package/lintian-overrides.new
    ${PROJECT_BINARY_DIR}/package/lintian-overrides COPYONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME})
endif()

# The Depends field: libc6 from the GLIBC symbol versions the programs need
# (none for static ones), read when cpack runs. A sanitizer build also needs
# the sanitizer runtimes, which only dpkg-shlibdeps can name.
if(SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
if(CMAKE_READELF)
  set(CPACK_PBXTOOLS_READELF ${CMAKE_READELF})
else()
  set(CPACK_PBXTOOLS_READELF readelf)
endif()
set(CPACK_PBXTOOLS_PROGRAM_LISTS ${PROJECT_BINARY_DIR}/package/programs)
set(CPACK_PBXTOOLS_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
file(GENERATE OUTPUT ${CPACK_PBXTOOLS_PROGRAM_LISTS}-$<CONFIG>.txt
  CONTENT "$<TARGET_FILE:extbatch>\n$<TARGET_FILE:boardmodel>\n$<TARGET_FILE:queryguard>\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-depends.cmake)

include(CPack)

if(BUILD_TESTING)
  find_program(DPKG_DEB dpkg-deb)
  if(DPKG_DEB)
    # Packs the build as it stands, into a temporary directory, and checks
    # the package; a cross build's programs are run through the emulator.
    add_test(NAME debian_package
      COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-package.sh
        --cpack ${CMAKE_CPACK_COMMAND} --build ${CMAKE_BINARY_DIR}
        -- ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
  endif()
endif()
