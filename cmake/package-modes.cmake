# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Run by cpack once the files are staged (CPACK_PRE_BUILD_SCRIPTS): cpack
# makes the top of its staging tree itself, under the umask of whoever packs;
# every directory there is the package's own and gets mode 0755.
foreach(top "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" "${CPACK_TEMPORARY_DIRECTORY}")
  if(NOT top OR NOT IS_DIRECTORY "${top}")
    continue()
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${top}/*")
  set(directories "")
  foreach(entry ${entries})
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
      list(APPEND directories "${entry}")
    endif()
  endforeach()
  if(directories)
    execute_process(COMMAND chmod 0755 ${directories} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot set the modes of the directories in ${top}")
    endif()
  endif()
endforeach()
