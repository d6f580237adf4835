# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE), once the
# programs are built: the package depends on libc6 of at least the highest
# GLIBC symbol version that the programs need, so it cannot be installed
# where they would not start; static programs need none. dpkg-shlibdeps is
# not used: it knows only the build machine's architecture.
# SOURCE_DATE_EPOCH, when not set, becomes the changelog's date.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

if(CPACK_PBXTOOLS_CROSSCOMPILING AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  message(FATAL_ERROR "Which Debian architecture does this cross build make? "
    "Configure with -DPACKAGE_ARCHITECTURE=<armhf, arm64, ...>")
endif()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_PBXTOOLS_SOURCE_DATE_EPOCH})
endif()

set(config "${CPACK_BUILD_CONFIG}")
if(NOT config)
  set(config "${CPACK_PBXTOOLS_BUILD_TYPE}")
endif()
set(program_list ${CPACK_PBXTOOLS_PROGRAM_LISTS}-${config}.txt)
if(NOT EXISTS ${program_list})
  message(FATAL_ERROR "No programs built for the configuration '${config}'; "
    "say which one to pack with cpack -C <configuration>")
endif()
file(STRINGS ${program_list} programs)

set(glibc_version "")
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_PBXTOOLS_READELF} -dVW ${program}
    RESULT_VARIABLE status OUTPUT_VARIABLE elf ERROR_VARIABLE elf)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_PBXTOOLS_READELF} cannot read ${program}: ${elf}")
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" libraries "${elf}")
  foreach(library ${libraries})
    # libc6 holds the dynamic loader as well, which 32- and 64-bit ARM
    # programs name for the stack protector's guard.
    if(NOT library MATCHES "^Shared library: \\[(libc\\.so\\.6|ld-linux[-a-z0-9_.]*\\.so\\.[0-9]+)\\]$"
        AND NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
      message(FATAL_ERROR "${program} needs a library besides libc: ${library}")
    endif()
  endforeach()
  string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" versions "${elf}")
  foreach(version ${versions})
    string(REPLACE "Name: GLIBC_" "" version ${version})
    if(version VERSION_GREATER glibc_version)
      set(glibc_version ${version})
    endif()
  endforeach()
endforeach()

if(glibc_version AND NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${glibc_version})")
endif()
