# Windows with Debian's mingw-w64 cross compilers, in their posix thread
# model so std::thread and std::mutex work; CMAKE_SYSTEM_PROCESSOR (x86_64 or
# i686) names the compiler. Programs and the suite run under Wine through
# wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(corvaneTriplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${corvaneTriplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${corvaneTriplet}-g++-posix)
set(CMAKE_RC_COMPILER ${corvaneTriplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${corvaneTriplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC, C++ and winpthread runtimes are linked in, so corvane.dll and the
# programs need no DLL beyond those of the system.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# One Wine prefix per build tree, made on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wine-prefix)
