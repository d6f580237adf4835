# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# A Debian package of the installed programs, manual pages, copyright file
# and changelog:
#   cpack -G DEB    (in the build directory)
# Its Depends field is worked out when cpack runs, from the programs then
# built (cmake/package-depends.cmake). A static build makes pbxtools-static,
# which takes the place of pbxtools, so that both can be in one feed.
set(PACKAGE_MAINTAINER "The pbxtools authors <pbxtools@example.org>" CACHE STRING
  "The package's Maintainer field, \"Name <address>\": whoever builds and ships the package")

set(PACKAGE_REVISION 1 CACHE STRING
  "The package's Debian revision: the version is <project version>-<revision>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})  # CMakeLists.txt: pbxtools or pbxtools-static
if(STATIC)
  set(other_package pbxtools)
else()
  set(other_package pbxtools-static)
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PACKAGE_REVISION})
set(package_version ${PROJECT_VERSION}-${PACKAGE_REVISION})
# The same programs at the same paths: one or the other is installed.
set(CPACK_DEBIAN_PACKAGE_CONFLICTS ${other_package})
set(CPACK_DEBIAN_PACKAGE_REPLACES ${other_package})
if(STATIC)
  set(CPACK_DEBIAN_PACKAGE_PROVIDES "pbxtools (= ${package_version})")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IP-PBX tools: bulk SIP extensions and their export, board model, CGI guard")
set(CPACK_PACKAGE_DESCRIPTION
  "extbatch adds SIP extensions in bulk to the PBX's users file, from an uploaded
extension file or as a numbered range; extexport writes the extensions the
users file holds as a file that extbatch imports again; boardmodel prints the
board's model name from its flash card; queryguard vets a CGI request's
QUERY_STRING.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-members.cmake)

# dpkg names the architecture differently from the compiler; the toolchain
# files here say which one they build for. Another cross toolchain must be
# told (cpack refuses to guess, see cmake/package-depends.cmake).
set(PACKAGE_ARCHITECTURE "${CROSS_DEBIAN_ARCHITECTURE}" CACHE STRING
  "The package's Debian architecture (armhf, arm64, ...); empty for a native build: dpkg's own")
if(PACKAGE_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PACKAGE_ARCHITECTURE})
endif()
set(CPACK_PBXTOOLS_CROSSCOMPILING ${CMAKE_CROSSCOMPILING})

# The changelog, whose latest entry must be this version's, with its
# revision; installed as a Debian changelog, the version having one. Its date is the
# packages' time stamp unless SOURCE_DATE_EPOCH says otherwise, as Debian's
# own tools derive it from a changelog.
set(changelog ${PROJECT_SOURCE_DIR}/cmake/changelog)
file(STRINGS ${changelog} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^pbxtools \\(${package_version}\\) ")
  message(FATAL_ERROR "cmake/changelog's latest entry is not for version ${package_version}: ${changelog_head}")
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
configure_file(${changelog} ${PROJECT_BINARY_DIR}/package/changelog.Debian COPYONLY)
install_gzipped(changelog_gz DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES ${PROJECT_BINARY_DIR}/package/changelog.Debian)

# The copyright file in Debian's machine-readable format, from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "^Copyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE does not start with a line \"Copyright (c) <year> <holder>\"")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
# Static programs hold the C library's code as well, under its licence.
if(STATIC)
  set(copyright_header "License: ISC and LGPL-2.1+
Comment: The programs are linked statically: they contain parts of the GNU C
 Library, under the LGPL-2.1+ below. The package's Built-Using field names
 the source package of the library they were linked with.
")
  set(copyright_static "
License: LGPL-2.1+
 This library is free software; you can redistribute it and/or modify it
 under the terms of the GNU Lesser General Public License as published by
 the Free Software Foundation; either version 2.1 of the License, or (at
 your option) any later version.
 .
 This library is distributed in the hope that it will be useful, but
 WITHOUT ANY WARRANTY; without even the implied warranty of
 MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU Lesser
 General Public License for more details.
 .
 On Debian systems, the complete text of the GNU Lesser General Public
 License version 2.1 can be found in /usr/share/common-licenses/LGPL-2.1.
")
else()
  set(copyright_header "")
  set(copyright_static "")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/package/copyright.new
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
${copyright_header}
Files: *
Copyright: ${copyright_holder}
License: ISC

License: ISC
${license_text}
${copyright_static}")
configure_file(${PROJECT_BINARY_DIR}/package/copyright.new ${PROJECT_BINARY_DIR}/package/copyright COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Static programs are what a board with an unknown or old C library needs
# (lintian expects them in a package named *-static). Built-Using names the
# source package of the C library linked in, when dpkg knows the file:
# Debian's compilers, native or cross. Another toolchain's builder gives it
# with PACKAGE_BUILT_USING.
if(STATIC)
  set(PACKAGE_BUILT_USING "" CACHE STRING
    "A static package's Built-Using field, \"source (= version)\"; empty: from dpkg, for the libc.a linked")
  set(built_using "${PACKAGE_BUILT_USING}")
  if(NOT built_using)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libc.a
      OUTPUT_VARIABLE libc_archive OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    get_filename_component(libc_archive "${libc_archive}" REALPATH)
    find_program(DPKG_QUERY dpkg-query)
    if(DPKG_QUERY AND EXISTS "${libc_archive}")
      execute_process(COMMAND ${DPKG_QUERY} -S ${libc_archive}
        RESULT_VARIABLE status OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(status EQUAL 0 AND owner MATCHES "^([^:,]+)(:[^:,]+)?: ")
        # A cross compiler's C library is repackaged (Debian's
        # cross-toolchain-base), and that package names glibc's source in
        # its own Built-Using.
        execute_process(COMMAND ${DPKG_QUERY} -W "-f=\${source:Package} (= \${source:Version})|\${Built-Using}"
          ${CMAKE_MATCH_1}${CMAKE_MATCH_2}
          RESULT_VARIABLE status OUTPUT_VARIABLE source_fields OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(status EQUAL 0 AND source_fields MATCHES "^([^|]+)[|](.*)$")
          set(built_using "${CMAKE_MATCH_1}")
          if(CMAKE_MATCH_2 MATCHES "(^|, *)(glibc \\(= [^)]+\\))")
            set(built_using "${CMAKE_MATCH_2}")
          endif()
        endif()
      endif()
    endif()
  endif()
  if(built_using)
    # cpack has no Built-Using of its own; it writes the Source field, this
    # package's source being pbxtools, as given, on a line of its own, and
    # the field follows it there.
    set(CPACK_DEBIAN_PACKAGE_SOURCE "pbxtools\nBuilt-Using: ${built_using}")
    message(STATUS "Static package: Built-Using: ${built_using}")
  else()
    message(STATUS "Static package: no Built-Using, dpkg does not know ${libc_archive}; "
      "for a package, say which source package the C library comes from with "
      "-DPACKAGE_BUILT_USING=\"<source> (= <version>)\"")
  endif()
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
  CONTENT "$<TARGET_FILE:extbatch>\n$<TARGET_FILE:boardmodel>\n$<TARGET_FILE:queryguard>\n$<TARGET_FILE:extexport>\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-depends.cmake)

install(CODE "set(install_modes_step end)")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install-modes.cmake)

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
