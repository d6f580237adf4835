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
# toolchain file), on or off, is left as they decide it. Link flags count
# wherever they come: CMAKE_EXE_LINKER_FLAGS (LDFLAGS) or
# CMAKE_C_LINK_FLAGS/CMAKE_CXX_LINK_FLAGS, where Yocto's cmake class puts
# the distribution's LDFLAGS; the link options added here come after both on
# the link line and would override them.
#
# The source and build directories are mapped out of the debug information
# and of __FILE__, so the same sources built in two places give the same
# bytes; 32-bit targets get 64-bit time and file offsets.

set(outside_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_C_LINK_FLAGS}"
  " ${CMAKE_CXX_LINK_FLAGS}")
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

# 32-bit targets: 64-bit file offsets and time, so that files beyond 2 GiB
# and dates after January 2038 (a board's clock, a copied file) are read as
# they are instead of failing with EOVERFLOW. A definition the flags from
# outside already make is left to them; either way configure stops when
# time_t or off_t is not 64 bits.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(large_file_definitions "")
  foreach(definition _FILE_OFFSET_BITS=64 _TIME_BITS=64)
    string(REGEX REPLACE "=.*" "" name ${definition})
    if(NOT " ${outside_flags} " MATCHES "[ ]-D${name}([ =])")
      add_compile_definitions(${definition})
      list(APPEND large_file_definitions -D${definition})
    endif()
  endforeach()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_DEFINITIONS ${large_file_definitions})
  set(CMAKE_REQUIRED_QUIET ON)
  unset(TIME_AND_OFFSETS_64_BITS CACHE)  # checked again with the flags of each configure
  check_cxx_source_compiles("
#include <sys/types.h>
#include <time.h>
static_assert(sizeof(time_t) == 8, \"time_t\");
static_assert(sizeof(off_t) == 8, \"off_t\");
int main() { return 0; }" TIME_AND_OFFSETS_64_BITS)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  unset(CMAKE_REQUIRED_QUIET)
  if(NOT TIME_AND_OFFSETS_64_BITS)
    message(FATAL_ERROR "time_t or off_t is not 64 bits with this compiler, C library and flags: "
      "the programs would fail on files dated after January 2038. The C library must support "
      "_FILE_OFFSET_BITS=64 and _TIME_BITS=64 (glibc 2.34 or later), and the flags given must not undo them.")
  endif()
  if(large_file_definitions)
    list(JOIN large_file_definitions " " definitions_added)
    message(STATUS "32-bit target: 64-bit time_t and off_t ${definitions_added}")
  else()
    message(STATUS "32-bit target: 64-bit time_t and off_t from the flags given")
  endif()
endif()

# Reproducible builds: the source and build directories mapped to ".",
# unless the flags from outside bring prefix maps of their own (a
# distribution maps them to where it installs the debug sources, and a later
# map of ours would win over its). REPRODUCIBLE_PREFIX_MAP=ON or OFF decides
# instead, for maps that a toolchain wrapper adds out of the build's sight.
# When the build directory lies inside the source directory, the later map,
# the build directory's, is the one that applies.
set(REPRODUCIBLE_PREFIX_MAP AUTO CACHE STRING
  "Map the source and build directories to .: ON, OFF, or AUTO (unless the flags given bring prefix maps)")
set_property(CACHE REPRODUCIBLE_PREFIX_MAP PROPERTY STRINGS AUTO ON OFF)
if(REPRODUCIBLE_PREFIX_MAP STREQUAL "AUTO")
  if(" ${outside_flags} " MATCHES "[ ]-f(file|debug|macro)-prefix-map=")
    set(prefix_map OFF)
  else()
    set(prefix_map ON)
  endif()
elseif(REPRODUCIBLE_PREFIX_MAP)
  set(prefix_map ON)
else()
  set(prefix_map OFF)
endif()
if(prefix_map)
  add_compile_options(
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
else()
  message(STATUS "Prefix maps left to the flags given")
endif()
add_compile_options(-Wdate-time)
