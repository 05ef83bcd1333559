# 64-bit ARM Linux as old as Debian 11, through the root's cross compiler
# (see debian11.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian11.cmake)
