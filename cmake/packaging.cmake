# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# A Debian package of the installed programs and manual pages:
#   cpack -G DEB    (in the build directory)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pbxtools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IP-PBX appliance tools: bulk SIP extensions, board model, CGI query guard")
set(CPACK_PACKAGE_DESCRIPTION
  "extbatch adds SIP extensions in bulk to the PBX's users file, from an uploaded
extension file or as a numbered range; boardmodel prints the board's model
name from its flash card; queryguard vets a CGI request's QUERY_STRING.")
set(CPACK_PACKAGE_CONTACT "pbxtools maintainers <pbxtools@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# dpkg names the architecture differently from the compiler; a cross build's
# toolchain file says which one it builds for.
if(CROSS_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CROSS_DEBIAN_ARCHITECTURE})
endif()

# The programs need libc alone (libstdc++ and libgcc are linked in), and
# nothing at all when linked statically. dpkg-shlibdeps (dpkg-dev) works out
# the version, but only for the build machine's own architecture.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(STATIC)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
elseif(CMAKE_CROSSCOMPILING OR NOT DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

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
