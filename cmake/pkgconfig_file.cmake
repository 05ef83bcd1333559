# Run by cmake --install: writes pcFile from corvane.pc.in for the prefix
# being installed to, with libdir, includedir and version from the build.
# Folders relative to the prefix are found from the .pc file's own place, so
# the installed tree can be moved; an absolute folder is written as given.
# Where the prefix is fixed (fixedPrefix, the packages' /usr) it is written
# plainly, so that pkg-config knows the system's own folders and drops them.
if(fixedPrefix)
  set(pcPrefix "${fixedPrefix}")
elseif(IS_ABSOLUTE "${libdir}")
  set(pcPrefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH toPrefix "/${libdir}/pkgconfig" /)
  set(pcPrefix "\${pcfiledir}/${toPrefix}")
endif()
foreach(folder libdir includedir)
  if(NOT IS_ABSOLUTE "${${folder}}")
    set(${folder} "\${prefix}/${${folder}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvane.pc.in "${pcFile}" @ONLY)
