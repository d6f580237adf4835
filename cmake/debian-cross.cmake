# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Shared part of the cross toolchain files: Debian's cross compilers for
# CROSS_TRIPLET, their sysroot under /usr/<triplet>, and qemu-user to run
# the target's binaries (tests, test discovery) on the build machine.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)

# The board's CPU, when it is not the compilers' default (for armhf:
# ARMv7-A, Thumb-2, VFPv3-D16), e.g. -DCROSS_TARGET_FLAGS="-mcpu=cortex-a7".
# Debian's libraries for the triplet are built for that default, so a CPU
# below it (ARMv6) needs another toolchain and C library.
set(CROSS_TARGET_FLAGS "" CACHE STRING "Compiler flags for the board's CPU (-mcpu=..., -march=..., -mfpu=...)")
set(CMAKE_C_FLAGS_INIT "${CROSS_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${CROSS_TARGET_FLAGS}")

set(CROSS_SYSROOT /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static emulator first: it needs nothing from the root it runs in, which
# matters when the test sandbox runs it inside its own root. -L lets it find
# the target's dynamic loader and libc for dynamically linked binaries.
find_program(CROSS_EMULATOR NAMES qemu-${CROSS_QEMU_ARCH}-static qemu-${CROSS_QEMU_ARCH}
  NO_CMAKE_FIND_ROOT_PATH)
if(CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_EMULATOR} -L ${CROSS_SYSROOT})
endif()
