# Read after CMake's own rules (CMAKE_USER_MAKE_RULES_OVERRIDE of
# debian11.cmake): the dependency files leave out the root's system headers,
# whose paths name nothing on this machine, and for which ninja would build
# everything anew each time. A root made anew is built in a tree made anew
# (scripts/build-wheel).
set(CMAKE_DEPFILE_FLAGS_C "-MMD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_DEPFILE_FLAGS_CXX "-MMD -MT <DEP_TARGET> -MF <DEP_FILE>")
