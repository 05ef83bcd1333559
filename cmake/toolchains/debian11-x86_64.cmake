# x86-64 Linux as old as Debian 11 (see debian11.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/debian11.cmake)
