# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Run by `cmake --install` and cpack, first with install_modes_step "begin"
# and last with "end" (see CMakeLists.txt): the directories that the install
# creates get mode 0755, whatever the umask of whoever installs, since
# CMake's own mkdir leaves the umask's bits out. Directories that were there
# before are left as they are. install_modes_dirs: the destinations,
# relative to the prefix.
if(install_modes_step STREQUAL "begin")
  set(install_modes_created "")
  foreach(relative ${install_modes_dirs})
    set(dir "${CMAKE_INSTALL_PREFIX}/${relative}")
    while(NOT dir STREQUAL "/" AND NOT dir STREQUAL "")
      if(NOT EXISTS "$ENV{DESTDIR}${dir}")
        list(APPEND install_modes_created "$ENV{DESTDIR}${dir}")
      endif()
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES install_modes_created)
else()
  foreach(dir ${install_modes_created})
    if(IS_DIRECTORY "${dir}")
      execute_process(COMMAND chmod 0755 "${dir}" RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot set the mode of ${dir}")
      endif()
    endif()
  endforeach()
endif()
