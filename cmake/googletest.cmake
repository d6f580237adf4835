# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# GoogleTest for a cross build. The installed library is built for the build
# machine only, so Debian's googletest sources (package googletest) are built
# for the target, and find_package(GTest) is redirected to those targets; a
# native build finds the installed library as usual.
if(CMAKE_VERSION VERSION_LESS 3.24)
  message(FATAL_ERROR "A cross build with tests needs CMake 3.24 or later")
endif()
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources, built for the target when cross-compiling")
if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR
    "No GoogleTest sources in ${GOOGLETEST_SOURCE_DIR}: install Debian's googletest "
    "package or set GOOGLETEST_SOURCE_DIR")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "Build googlemock with googletest")
set(INSTALL_GTEST OFF CACHE BOOL "Install googletest")
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The targets GTest::gtest and GTest::gtest_main already exist.
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
  "set(GTest_FOUND TRUE)\n")
