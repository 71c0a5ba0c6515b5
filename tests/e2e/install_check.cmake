# Installs the build into a fresh staging prefix and checks that the
# program, its desktop entry, its icon and its manual page, and the
# command-line reader with its manual page, land where a desktop and man
# find them.
# -DBUILD_DIR=<build> -DSTAGING=<folder> [-DPROGRAM=ON] [-DVALIDATE=<desktop-file-validate>]
file(REMOVE_RECURSE "${STAGING}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGING}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

set(expected
  share/applications/ykt7410-reader.desktop
  share/icons/hicolor/scalable/apps/ykt7410-reader.svg
  share/man/man1/ykt7410-reader.1.gz
  share/doc/ykt7410-reader/changelog.gz
  share/doc/ykt7410-reader/copyright
  bin/ykt7410-read
  share/man/man1/ykt7410-read.1.gz
  share/doc/ykt7410-read/changelog.gz
  share/doc/ykt7410-read/copyright)
if(PROGRAM)
  list(APPEND expected bin/ykt7410-reader)
endif()
foreach(f IN LISTS expected)
  if(NOT EXISTS "${STAGING}/${f}")
    message(FATAL_ERROR "not installed: ${f}\n${out}")
  endif()
endforeach()
if(PROGRAM)
  execute_process(COMMAND test -x "${STAGING}/bin/ykt7410-reader" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "bin/ykt7410-reader is not executable")
  endif()
endif()

# The entry must start the installed program by name and name the icon.
file(READ "${STAGING}/share/applications/ykt7410-reader.desktop" entry)
foreach(line "Exec=ykt7410-reader" "Icon=ykt7410-reader" "Terminal=false")
  string(FIND "${entry}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks '${line}'")
  endif()
endforeach()

if(VALIDATE)
  execute_process(
    COMMAND "${VALIDATE}" "${STAGING}/share/applications/ykt7410-reader.desktop"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate:\n${out}")
  endif()
endif()
file(REMOVE_RECURSE "${STAGING}")
