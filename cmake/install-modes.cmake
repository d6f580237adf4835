# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Run by `cmake --install` and cpack, first with install_modes_step "begin"
# and last with "end" (see CMakeLists.txt): the directories that the install
# creates get mode 0755, whatever the umask of whoever installs, since
# CMake's own mkdir leaves the umask's bits out: the destinations and their
# parents below the prefix, and the staging root DESTDIR with its parents,
# which a board's root file system is packed from. Directories that were
# there before are left as they are. install_modes_dirs: the destinations,
# relative to the prefix.

# Adds `dir` and each parent of it up to the root that does not exist yet;
# `below` is put before each (DESTDIR, or nothing).
macro(note_missing_directories dir below)
  set(missing "${dir}")
  while(NOT missing STREQUAL "/" AND NOT missing STREQUAL "")
    if(NOT EXISTS "${below}${missing}")
      list(APPEND install_modes_created "${below}${missing}")
    endif()
    get_filename_component(missing "${missing}" DIRECTORY)
  endwhile()
endmacro()

if(install_modes_step STREQUAL "begin")
  set(install_modes_created "")
  foreach(relative ${install_modes_dirs})
    note_missing_directories("${CMAKE_INSTALL_PREFIX}/${relative}" "$ENV{DESTDIR}")
  endforeach()
  string(REGEX REPLACE "(.)/+$" "\\1" staging_root "$ENV{DESTDIR}")
  note_missing_directories("${staging_root}" "")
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
