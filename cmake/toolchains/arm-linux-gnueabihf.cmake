# 32-bit ARM Linux, hard float (Debian: g++-arm-linux-gnueabihf qemu-user).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CORVANE_TARGET arm-linux-gnueabihf)
set(CORVANE_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
