# Linux on another processor with a Debian cross compiler, named by
# CORVANE_TARGET (its GNU triplet). Programs and the suite run under
# qemu-user (CORVANE_QEMU), with the cross compiler's own libraries as the
# target's root.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CORVANE_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${CORVANE_TARGET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CORVANE_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_QEMU} -L /usr/${CORVANE_TARGET})
