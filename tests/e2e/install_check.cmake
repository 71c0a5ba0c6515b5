# Installs the build into a fresh staging prefix, and into a DESTDIR stage
# for the prefix /usr (as the packages have it), and checks that the
# program, its desktop entry, its icon and its manual page, the command-line
# reader with its manual page, and the service's unit, options and logrotate
# snippet land where a desktop, man and systemd find them, each install's
# every file inside its stage, and the unit starting that prefix's program.
# -DBUILD_DIR=<build> -DSTAGING=<folder> [-DPROGRAM=ON] [-DVALIDATE=<desktop-file-validate>]
file(REMOVE_RECURSE "${STAGING}")

# Installs with `ARGN` added to the command line and the environment `env`,
# into `stage`, and fails naming any file the install wrote elsewhere.
function(install_into stage env)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${env} "${CMAKE_COMMAND}" --install "${BUILD_DIR}" ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install ${ARGN} failed (${rc}):\n${out}")
  endif()
  string(REGEX MATCHALL "-- (Installing|Up-to-date): [^\n]+" written "${out}")
  if(NOT written)
    message(FATAL_ERROR "cmake --install ${ARGN} named no file:\n${out}")
  endif()
  foreach(line IN LISTS written)
    string(REGEX REPLACE "^-- [^:]+: " "" path "${line}")
    cmake_path(IS_PREFIX stage "${path}" NORMALIZE inside)
    if(NOT inside)
      message(FATAL_ERROR "cmake --install ${ARGN} wrote outside its stage ${stage}: ${path}")
    endif()
  endforeach()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The unit in `file` starts the program under `prefix` with the options under `etc`.
function(check_unit file prefix etc)
  file(READ "${file}" unit)
  foreach(line "ExecStart=${prefix}/bin/ykt7410-read $YKT7410_READ_OPTIONS"
               "EnvironmentFile=-${etc}/default/ykt7410-read")
    string(FIND "${unit}" "\n${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${file} lacks '${line}':\n${unit}")
    endif()
  endforeach()
endfunction()

set(destdir "${STAGING}-destdir")
file(REMOVE_RECURSE "${destdir}")
install_into("${destdir}" "DESTDIR=${destdir}" --prefix /usr)
foreach(f usr/bin/ykt7410-read usr/lib/systemd/system/ykt7410-read.service
          etc/default/ykt7410-read etc/logrotate.d/ykt7410-read)
  if(NOT EXISTS "${destdir}/${f}")
    message(FATAL_ERROR "DESTDIR install: not installed: ${f}\n${out}")
  endif()
endforeach()
check_unit("${destdir}/usr/lib/systemd/system/ykt7410-read.service" /usr /etc)
file(REMOVE_RECURSE "${destdir}")

install_into("${STAGING}" "" --prefix "${STAGING}")
check_unit("${STAGING}/lib/systemd/system/ykt7410-read.service" "${STAGING}" "${STAGING}/etc")

set(expected
  share/applications/ykt7410-reader.desktop
  share/icons/hicolor/scalable/apps/ykt7410-reader.svg
  share/man/man1/ykt7410-reader.1.gz
  share/doc/ykt7410-reader/changelog.gz
  share/doc/ykt7410-reader/copyright
  bin/ykt7410-read
  share/man/man1/ykt7410-read.1.gz
  share/doc/ykt7410-read/changelog.gz
  share/doc/ykt7410-read/copyright
  share/ykt7410-read/ykt7410-rules.yml
  lib/systemd/system/ykt7410-read.service
  etc/default/ykt7410-read
  etc/logrotate.d/ykt7410-read)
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

# The entry must start the installed program by name with the file it is
# given, offer it for csv logs and name the icon.
file(READ "${STAGING}/share/applications/ykt7410-reader.desktop" entry)
foreach(line "Exec=ykt7410-reader %F" "MimeType=text/csv;" "Icon=ykt7410-reader" "Terminal=false")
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
