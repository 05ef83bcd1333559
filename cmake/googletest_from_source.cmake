# GoogleTest built inside this tree from Debian's sources (package googletest),
# for targets that have no GoogleTest package of their own: the cross builds.
set(CORVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources for targets without a GoogleTest package")
if(NOT EXISTS ${CORVANE_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest for this target and no sources at ${CORVANE_GOOGLETEST_SOURCE} "
                      "(Debian: googletest), or build without tests: -DCORVANE_TESTS=OFF")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${CORVANE_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Compiled with GoogleTest's own flags: our warnings are for our code.
foreach(target gtest gtest_main gmock gmock_main)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
endforeach()
