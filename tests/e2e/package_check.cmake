# Builds the Debian package from the build tree and checks what it holds and
# declares, the way dpkg sees it.
# -DBUILD_DIR=<build> -DOUT=<folder> -DVERSION=<version> -DDPKG_DEB=<dpkg-deb>
# -DDPKG=<dpkg> -DCPACK=<cpack>
file(REMOVE_RECURSE "${OUT}")
execute_process(
  COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()
file(GLOB debs "${OUT}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${OUT}, found: ${debs}\n${out}")
endif()
execute_process(COMMAND "${DPKG}" --print-architecture OUTPUT_VARIABLE arch
  OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(name "${debs}" NAME)
if(NOT name STREQUAL "ykt7410-reader_${VERSION}_${arch}.deb")
  message(FATAL_ERROR "package file is named ${name}")
endif()

# Exactly the program's files: no test, simulator, launcher or benchmark.
execute_process(COMMAND "${DPKG_DEB}" --contents "${debs}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed: ${err}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(files)
foreach(line IN LISTS lines)
  if(line MATCHES "^-([^ ]+) +([^ ]+) +[0-9]+ [^ ]+ [^ ]+ \\./(.*)$")
    list(APPEND files "${CMAKE_MATCH_3}")
    set(mode_${CMAKE_MATCH_3} "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  elseif(NOT line MATCHES "^d")
    message(FATAL_ERROR "neither a file nor a folder: ${line}")
  endif()
endforeach()
list(SORT files)
set(expected
  usr/bin/ykt7410-reader
  usr/share/applications/ykt7410-reader.desktop
  usr/share/doc/ykt7410-reader/changelog.gz
  usr/share/doc/ykt7410-reader/copyright
  usr/share/icons/hicolor/scalable/apps/ykt7410-reader.svg
  usr/share/man/man1/ykt7410-reader.1.gz)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "package holds:\n${listing}\nexpected files: ${expected}")
endif()
if(NOT mode_usr/bin/ykt7410-reader STREQUAL "rwxr-xr-x root/root")
  message(FATAL_ERROR "usr/bin/ykt7410-reader is ${mode_usr/bin/ykt7410-reader}")
endif()

# Control fields; Depends comes from the libraries the program links.
execute_process(COMMAND "${DPKG_DEB}" --field "${debs}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE control ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --field failed: ${err}")
endif()
foreach(pattern
    "\nPackage: ykt7410-reader\n"
    "\nVersion: ${VERSION}\n"
    "\nArchitecture: ${arch}\n"
    "\nMaintainer: [^\n<]+ <[^@\n>]+@[^\n>]+>\n"
    "\nSection: science\n"
    "\nPriority: optional\n"
    "\nDepends: [^\n]*libc6 \\(>= [^\n]*\n"
    "\nDepends: [^\n]*libqt6widgets6 \\(>= [^\n]*\n"
    "\nDescription: temperature reader for the YKA2950/YKT7410 evaluation board\n A desktop tool [^\n]+\n")
  if(NOT "\n${control}" MATCHES "${pattern}")
    message(FATAL_ERROR "control lacks '${pattern}':\n${control}")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
