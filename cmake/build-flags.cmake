# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Flags for every target of the tree (programs, tests, the benchmarks' C
# reference programs alike).
#
# Hardening as Debian's build flags have it (dpkg-buildflags with
# hardening=+all): stack protector, _FORTIFY_SOURCE=2, format checks, full
# RELRO (relro and BIND_NOW), and position-independent executables for the
# dynamic builds. A feature that the flags given from outside already decide
# (CFLAGS, CXXFLAGS, LDFLAGS or the CMAKE_*_FLAGS of a firmware build's
# toolchain file), on or off, is left as they decide it.
#
# The source and build directories are mapped out of the debug information
# and of __FILE__, so the same sources built in two places give the same
# bytes.

set(outside_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
if(CMAKE_BUILD_TYPE)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type_upper)
  string(APPEND outside_flags " ${CMAKE_C_FLAGS_${build_type_upper}} ${CMAKE_CXX_FLAGS_${build_type_upper}}"
    " ${CMAKE_EXE_LINKER_FLAGS_${build_type_upper}}")
endif()

# harden(<feature> <regex of the outside flags that decide it> COMPILE|LINK <flag>...)
set(HARDENING_FEATURES "")
set(HARDENING_LEFT_OUTSIDE "")
macro(harden feature decided_by kind)
  if(" ${outside_flags} " MATCHES "${decided_by}")
    list(APPEND HARDENING_LEFT_OUTSIDE ${feature})
  else()
    list(APPEND HARDENING_FEATURES ${feature})
    if("${kind}" STREQUAL "COMPILE")
      add_compile_options(${ARGN})
    else()
      add_link_options(${ARGN})
    endif()
  endif()
endmacro()

if(HARDEN)
  harden(stack-protector "[ ]-f(no-)?stack-protector" COMPILE -fstack-protector-strong)
  harden(format-security "format-security" COMPILE -Wformat -Werror=format-security)
  # The sanitizers check accesses themselves; the checked copies that
  # _FORTIFY_SOURCE substitutes would hide them. It needs optimisation: not
  # in a Debug build, nor without a build type unless the flags optimise.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(NOT multi_config AND NOT CMAKE_BUILD_TYPE AND NOT " ${outside_flags} " MATCHES "[ ]-O([1-3sgz]|fast)?[ ]")
    set(optimised FALSE)
  else()
    set(optimised TRUE)
  endif()
  if(NOT SANITIZE AND NOT FUZZ AND optimised)
    harden(fortify "_FORTIFY_SOURCE" COMPILE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
  harden(relro "[-,]z,?(no)?relro" LINK -Wl,-z,relro)
  harden(bindnow "[-,]z,?(now|lazy)" LINK -Wl,-z,now)
  if(NOT STATIC)
    harden(pie "[ ]-(f(no-)?(pie|PIE)|(no-|static-)?pie)[ ]" COMPILE -fPIE)
    if(pie IN_LIST HARDENING_FEATURES)
      add_link_options(-pie)
    endif()
  endif()
  message(STATUS "Hardening: ${HARDENING_FEATURES}")
  if(HARDENING_LEFT_OUTSIDE)
    message(STATUS "Hardening left to the flags given: ${HARDENING_LEFT_OUTSIDE}")
  endif()
endif()

# Reproducible builds. When the build directory lies inside the source
# directory, the later map, the build directory's, is the one that applies.
add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
  -ffile-prefix-map=${PROJECT_BINARY_DIR}=.
  -Wdate-time)
