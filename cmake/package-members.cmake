# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Run by cpack once the package is made (CPACK_POST_BUILD_SCRIPTS): the
# members of a .deb's ar archive (debian-binary, control.tar.*, data.tar.*)
# carry the modes of the files cpack wrote them from, which the umask of
# whoever packs decides. Each member's mode field is set to 100644, what
# dpkg-deb writes, so that the package does not depend on the umask.
# An ar header is 60 bytes: name 16, time 12, owner 6, group 6, mode 8,
# size 10, "`\n"; each member's data is padded to an even length.
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" package_size)
  file(READ "${package}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is not an ar archive")
  endif()
  set(offset 8)
  while(offset LESS package_size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(SUBSTRING "${header}" 58 2 header_end)
    string(STRIP "${size}" size)
    if(NOT header_end STREQUAL "`\n" OR NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${offset}")
    endif()
    string(SUBSTRING "${header}" 40 8 mode)
    if(NOT mode STREQUAL "100644  ")
      math(EXPR mode_offset "${offset} + 40")
      execute_process(
        COMMAND printf "100644  "
        COMMAND dd "of=${package}" bs=1 seek=${mode_offset} conv=notrunc status=none
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "${package}: cannot set the mode of the member at byte ${offset}")
      endif()
    endif()
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
