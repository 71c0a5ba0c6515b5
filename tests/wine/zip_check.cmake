# Packs the Windows zip from the build tree and checks its contents: the two
# executables, the window's for the GUI and the reader's for the console,
# needing no DLL beyond the system's, and the usage text.
# -DBUILD_DIR=<build> -DOUT=<folder> -DNAME=<zip name> -DCPACK=<cpack>
# [-DFILE=<file>] [-DOBJDUMP=<objdump>] [-DNM=<nm>]
file(REMOVE_RECURSE "${OUT}")
execute_process(
  COMMAND "${CPACK}" -G ZIP --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()
set(zip "${OUT}/${NAME}.zip")
if(NOT EXISTS "${zip}")
  file(GLOB made "${OUT}/*")
  message(FATAL_ERROR "no ${NAME}.zip; made: ${made}\n${out}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${zip}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing ${zip} failed: ${err}")
endif()
string(REGEX MATCHALL "[^\n]+" entries "${listing}")
set(files)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "/$")
    list(APPEND files "${entry}")
  endif()
endforeach()
list(SORT files)
set(expected
  ${NAME}/README.txt
  ${NAME}/bin/ykt7410-read.exe
  ${NAME}/bin/ykt7410-reader.exe
  ${NAME}/ykt7410-rules.yml)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "${zip} holds:\n${listing}\nexpected: ${expected}")
endif()

set(unpacked "${OUT}/unpacked")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zip}" WORKING_DIRECTORY "${unpacked}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "unpacking ${zip} failed")
endif()
foreach(program_kind IN ITEMS "ykt7410-read.exe:console" "ykt7410-reader.exe:GUI")
  string(REPLACE ":" ";" pair "${program_kind}")
  list(GET pair 0 program)
  list(GET pair 1 kind)
  set(path "${unpacked}/${NAME}/bin/${program}")
  if(FILE)
    execute_process(COMMAND "${FILE}" -b "${path}" OUTPUT_VARIABLE what)
    if(NOT what MATCHES "^PE32\\+ executable \\(${kind}\\) x86-64")
      message(FATAL_ERROR "${program} is: ${what}")
    endif()
  endif()
  if(OBJDUMP)
    # Static: only the system's own DLLs.
    execute_process(COMMAND "${OBJDUMP}" -p "${path}" OUTPUT_VARIABLE headers)
    string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${headers}")
    foreach(dll IN LISTS dlls)
      string(TOLOWER "${dll}" dll)
      if(dll MATCHES "(libstdc|libgcc|libwinpthread|qt)")
        message(FATAL_ERROR "${program} needs ${dll}")
      endif()
    endforeach()
    # Loaded anywhere in the 64-bit address space, and its data never run.
    foreach(flag IN ITEMS HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT)
      if(NOT headers MATCHES "\n\t+${flag}\n")
        message(FATAL_ERROR "${program} lacks ${flag} among its DLL characteristics")
      endif()
    endforeach()
  endif()
  # The zip's programs are stripped; the build's own still name the stack
  # protector and _FORTIFY_SOURCE's failure entry (mingw-w64 checks inline
  # and calls it) they were built with.
  if(NM AND EXISTS "${BUILD_DIR}/win32/${program}")
    execute_process(COMMAND "${NM}" "${BUILD_DIR}/win32/${program}" OUTPUT_VARIABLE symbols)
    if(NOT symbols MATCHES " __stack_chk_fail\n" OR NOT symbols MATCHES " __chk_fail\n")
      message(FATAL_ERROR "${program} was built without the stack protector or _FORTIFY_SOURCE")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
