# The Debian packages, one per install component, built by CPack
# (scripts/package): libcorvane1 (runtime), libcorvane-dev (development) and
# corvane (tool).
set(debianMaintainer "Corvane maintainers <maintainers@corvane.example>"
    CACHE STRING "The packages' Maintainer field")

set(packages runtime:libcorvane1 development:libcorvane-dev tool:corvane)
foreach(entry IN LISTS packages)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  # Policy wants each package's own copyright file and changelog in its
  # documentation directory; the changelog is compressed at packaging time.
  install(FILES packaging/debian/copyright packaging/debian/changelog
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  string(TOUPPER ${component} component)
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${debianMaintainer}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE corvane)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${debianMaintainer}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Manual pages and changelogs compressed as policy wants.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_compress_docs.cmake)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The library loads libasound when it first plays, and libsoxr when it first
# converts a rate, so dpkg-shlibdeps cannot see them; without them there is
# no audio output or rate conversion, and writing files still works.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libasound2, libsoxr0")
# The shlibs file for the packages that link against the library, and
# libc's trigger that updates the loader's cache.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "mixes two PCM WAVE files - shared library
Corvane reads two PCM WAVE files whole, mixes the second into the first
sample by sample, and writes the mix to a WAVE file or plays it through
ALSA. This package holds the shared library that host programs load.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libcorvane1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "mixes two PCM WAVE files - development files
Corvane reads two PCM WAVE files whole, mixes the second into the first
sample by sample, and writes the mix to a WAVE file or plays it through
ALSA. This package holds the C header, the CMake package configuration
and the pkg-config file for building hosts against the library.")

set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION sound)
# --convert resamples with libsoxr, loaded at run time as the library loads it.
# bash-completion loads the tool's completion (shipped in the package) as
# the first tab after "corvane" asks for it.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "libasound2, libsoxr0, bash-completion")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "mixes two PCM WAVE files - command-line tool
Corvane reads two PCM WAVE files whole, mixes the second into the first
sample by sample, and writes the mix to a WAVE file or plays it through
ALSA. This package holds the command-line tool, corvane.")

include(CPack)
