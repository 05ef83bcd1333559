# Linux machines as old as Debian 11: the compilers of a Debian 11 root
# (gcc 10, with that root's binutils, glibc 2.31 and static C++ runtime),
# run inside it by debian11/in-root, for CMAKE_SYSTEM_PROCESSOR (x86_64, or
# aarch64 through the root's cross compiler). The root is named by
# CORVANE_DEBIAN11_ROOT, at configure and build time alike; scripts/debian11-root
# makes one. Only the module and the tool are built so: the tests and the
# benchmarks need libraries that the root does not hold.
set(corvaneDebian11 ${CMAKE_CURRENT_LIST_DIR}/debian11/${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(CMAKE_C_COMPILER ${corvaneDebian11}-gcc-10)
set(CMAKE_CXX_COMPILER ${corvaneDebian11}-g++-10)
# The root's pkg-config, which finds the root's libraries (libsoxr), not the
# machine's.
set(PKG_CONFIG_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/debian11/pkg-config)
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/debian11-rules.cmake)
