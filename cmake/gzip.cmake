# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# install_gzipped(<name> DESTINATION <dir> FILES <file>...): builds each file
# compressed as Debian's policy wants manual pages and changelogs (gzip -9n:
# the best compression, and no file name or time stamp in the header, so two
# builds compare equal) and installs the compressed files into <dir>.
find_program(GZIP_PROGRAM gzip)
if(NOT GZIP_PROGRAM)
  message(FATAL_ERROR "gzip is needed to compress the manual pages and the changelog")
endif()

function(install_gzipped name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" DESTINATION FILES)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/gzipped)
  set(compressed "")
  foreach(file ${arg_FILES})
    get_filename_component(file ${file} ABSOLUTE)
    get_filename_component(file_name ${file} NAME)
    add_custom_command(OUTPUT ${work}/${file_name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${file} ${work}/${file_name}
      COMMAND ${GZIP_PROGRAM} -9nf ${work}/${file_name}
      DEPENDS ${file}
      VERBATIM)
    list(APPEND compressed ${work}/${file_name}.gz)
  endforeach()
  add_custom_target(${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${arg_DESTINATION})
endfunction()
