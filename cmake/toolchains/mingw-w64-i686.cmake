# 32-bit Windows (Debian: g++-mingw-w64-i686-posix), for 32-bit host
# processes; run under Wine's 32-bit half (wine32).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
