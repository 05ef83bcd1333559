# Fails when a Windows binary needs a DLL of the compiler's runtimes (GCC,
# C++, threads): those are linked in, so only system DLLs may be imported.
#   cmake -DOBJDUMP=<objdump> -DBINARY=<file> -P runtime_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${BINARY} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${BINARY} failed: ${result}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "no import table found in ${BINARY}")
endif()
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" name "${line}")
  list(APPEND imports ${name})
  # Every runtime DLL of GCC is named lib… (libgcc_s_seh-1, libstdc++-6,
  # libwinpthread-1); no system DLL is.
  if(name MATCHES "^lib")
    list(APPEND runtimes ${name})
  endif()
endforeach()
if(runtimes)
  message(FATAL_ERROR "${BINARY} imports compiler runtime DLLs: ${runtimes}")
endif()
message(STATUS "${BINARY} imports only ${imports}")
