# Builds the Debian packages from the build tree, the window's and the
# command-line reader's (only the reader's where the tree has no window, as
# for ARM64), and checks what each holds and declares, the way dpkg sees it;
# then installs and removes them in a scratch dpkg root.
# -DBUILD_DIR=<build> -DOUT=<folder> -DVERSION=<version> -DDPKG_DEB=<dpkg-deb>
# -DDPKG=<dpkg> -DCPACK=<cpack> -DPACKAGES=<names, comma-separated>
# [-DARCH=<debian arch>] [-DEMULATOR=<runner for the installed program>]
cmake_policy(SET CMP0057 NEW)
string(REPLACE "," ";" PACKAGES "${PACKAGES}")
file(REMOVE_RECURSE "${OUT}")
execute_process(
  COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()
file(GLOB debs "${OUT}/*.deb")
list(LENGTH debs count)
list(LENGTH PACKAGES expected_count)
if(NOT count EQUAL expected_count)
  message(FATAL_ERROR "expected ${PACKAGES} in ${OUT}, found: ${debs}\n${out}")
endif()
if(ARCH)
  set(arch "${ARCH}")
else()
  execute_process(COMMAND "${DPKG}" --print-architecture OUTPUT_VARIABLE arch
    OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# Checks the package `package`: exactly the files `expected`, the program
# `program` executable, and each control field pattern of `ARGN`. A pattern
# prefixed with ! must not match.
function(check_package package program expected)
  set(deb "${OUT}/${package}_${VERSION}_${arch}.deb")
  if(NOT EXISTS "${deb}")
    message(FATAL_ERROR "no ${package}_${VERSION}_${arch}.deb among: ${debs}")
  endif()
  execute_process(COMMAND "${DPKG_DEB}" --contents "${deb}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --contents ${package} failed: ${err}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(files)
  foreach(line IN LISTS lines)
    if(line MATCHES "^-([^ ]+) +([^ ]+) +[0-9]+ [^ ]+ [^ ]+ \\./(.*)$")
      list(APPEND files "${CMAKE_MATCH_3}")
      set(mode_${CMAKE_MATCH_3} "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    elseif(NOT line MATCHES "^d")
      message(FATAL_ERROR "${package}: neither a file nor a folder: ${line}")
    endif()
  endforeach()
  list(SORT files)
  if(NOT files STREQUAL expected)
    message(FATAL_ERROR "${package} holds:\n${listing}\nexpected files: ${expected}")
  endif()
  if(NOT mode_usr/bin/${program} STREQUAL "rwxr-xr-x root/root")
    message(FATAL_ERROR "${package}: usr/bin/${program} is ${mode_usr/bin/${program}}")
  endif()

  execute_process(COMMAND "${DPKG_DEB}" --field "${deb}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE control ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --field ${package} failed: ${err}")
  endif()
  foreach(pattern IN LISTS ARGN)
    set(want TRUE)
    if(pattern MATCHES "^!(.*)$")
      set(want FALSE)
      set(pattern "${CMAKE_MATCH_1}")
    endif()
    set(found FALSE)
    if("\n${control}" MATCHES "${pattern}")
      set(found TRUE)
    endif()
    if(NOT found STREQUAL want)
      message(FATAL_ERROR "${package}: control ${found} for '${pattern}':\n${control}")
    endif()
  endforeach()
endfunction()

set(common
  "\nVersion: ${VERSION}\n"
  "\nArchitecture: ${arch}\n"
  "\nMaintainer: [^\n<]+ <[^@\n>]+@[^\n>]+>\n"
  "\nSection: science\n"
  "\nPriority: optional\n"
  "\nDepends: [^\n]*libc6 \\(>= [^\n]*\n"
  "\nDescription: temperature reader for the YKA2950/YKT7410 evaluation board\n")

# The window: no test, simulator, launcher or benchmark, and not the
# command-line reader.
set(window_files
  usr/bin/ykt7410-reader
  usr/share/applications/ykt7410-reader.desktop
  usr/share/doc/ykt7410-reader/changelog.gz
  usr/share/doc/ykt7410-reader/copyright
  usr/share/icons/hicolor/scalable/apps/ykt7410-reader.svg
  usr/share/man/man1/ykt7410-reader.1.gz)
if("ykt7410-reader" IN_LIST PACKAGES)
  check_package(ykt7410-reader ykt7410-reader "${window_files}" ${common}
    "\nPackage: ykt7410-reader\n"
    "\nDepends: [^\n]*libqt6widgets6 \\(>= [^\n]*\n"
    "\nRecommends: fonts-liberation\n"
    "\nDescription: [^\n]+\n A desktop tool [^\n]+\n")
endif()

# The command-line reader: its program and manual page, and no Qt at all.
set(cli_files
  etc/default/ykt7410-read
  etc/logrotate.d/ykt7410-read
  usr/bin/ykt7410-read
  usr/lib/systemd/system/ykt7410-read.service
  usr/share/doc/ykt7410-read/changelog.gz
  usr/share/doc/ykt7410-read/copyright
  usr/share/man/man1/ykt7410-read.1.gz
  usr/share/ykt7410-read/ykt7410-rules.yml)
check_package(ykt7410-read ykt7410-read "${cli_files}" ${common}
  "\nPackage: ykt7410-read\n"
  "\nDepends: [^\n]*libmicrohttpd12 \\(>= [^\n]*\n"
  "!qt"
  "!\nRecommends:"
  "\nDescription: [^\n]+\n A command-line program [^\n]+\n")
# The service's options and logrotate snippet are the admin's to change:
# conffiles, kept on upgrade.
execute_process(COMMAND "${DPKG_DEB}" --info "${OUT}/ykt7410-read_${VERSION}_${arch}.deb" conffiles
  RESULT_VARIABLE rc OUTPUT_VARIABLE conffiles ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT conffiles STREQUAL "/etc/default/ykt7410-read\n/etc/logrotate.d/ykt7410-read\n")
  message(FATAL_ERROR "ykt7410-read: conffiles are '${conffiles}' ${err}")
endif()

# Each packed program is built as Debian builds its own packages: full
# RELRO with immediate binding, the stack protector and _FORTIFY_SOURCE's
# checked functions, and no compiler's .comment section.
find_program(READELF readelf)
if(NOT READELF)
  message(FATAL_ERROR "readelf, of Debian's binutils, is needed to check the programs' hardening")
endif()
foreach(package IN LISTS PACKAGES)
  set(unpacked "${OUT}/hardening/${package}")
  file(MAKE_DIRECTORY "${unpacked}")
  execute_process(COMMAND "${DPKG_DEB}" -x "${OUT}/${package}_${VERSION}_${arch}.deb" "${unpacked}"
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${package} failed: ${err}")
  endif()
  set(program "${unpacked}/usr/bin/${package}")
  execute_process(COMMAND "${READELF}" -W --dynamic --program-headers --dyn-syms --section-headers
      "${program}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE elf ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf ${package}: ${err}")
  endif()
  set(lacks)
  if(NOT elf MATCHES "\\(FLAGS\\)[^\n]* BIND_NOW" AND NOT elf MATCHES "\\(FLAGS_1\\)[^\n]* NOW")
    list(APPEND lacks "immediate binding (-Wl,-z,now)")
  endif()
  if(NOT elf MATCHES "\n +GNU_RELRO ")
    list(APPEND lacks "RELRO (-Wl,-z,relro)")
  endif()
  if(NOT elf MATCHES " __stack_chk_fail")
    list(APPEND lacks "the stack protector (-fstack-protector-strong)")
  endif()
  if(NOT elf MATCHES " __[a-z0-9_]+_chk(@| |\n)")
    list(APPEND lacks "checked functions (-D_FORTIFY_SOURCE=2)")
  endif()
  if(elf MATCHES "] \\.comment ")
    list(APPEND lacks "no .comment section (objcopy --remove-section=.comment)")
  endif()
  if(lacks)
    string(REPLACE ";" ", " lacks "${lacks}")
    message(FATAL_ERROR "${package}: usr/bin/${package} lacks ${lacks}")
  endif()
endforeach()
# The service as packed: systemd rates its exposure 2.0 or below.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  set(unit "${OUT}/hardening/ykt7410-read/usr/lib/systemd/system/ykt7410-read.service")
  execute_process(COMMAND "${SYSTEMD_ANALYZE}" security --offline=yes --threshold=20 "${unit}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE rating ERROR_VARIABLE rating)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the packed service is rated above 2.0 (${rc}):\n${rating}")
  endif()
else()
  message(STATUS "systemd-analyze is not installed: the service's exposure is not rated")
endif()
file(REMOVE_RECURSE "${OUT}/hardening")

# Install and remove, each package on its own and both together, in a
# scratch dpkg database and root (the libraries they need are the build
# machine's, so their dependencies are not resolved there).
# dpkg wants ldconfig and start-stop-daemon on its PATH, and they live in
# the sbin folders, which a normal user's PATH lacks: found there, whatever
# the PATH of whoever runs the test.
set(dpkg_path "$ENV{PATH}")
foreach(program ldconfig start-stop-daemon)
  find_program(found_${program} ${program} PATHS /usr/sbin /sbin NO_CACHE)
  if(NOT found_${program})
    message(FATAL_ERROR "dpkg needs ${program}, which is neither on the PATH ($ENV{PATH}) "
      "nor in /usr/sbin or /sbin: it comes with Debian's libc-bin and dpkg packages")
  endif()
  get_filename_component(folder "${found_${program}}" DIRECTORY)
  string(APPEND dpkg_path ":${folder}")
endforeach()
set(scratch "${OUT}/dpkg")
function(dpkg_run)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "PATH=${dpkg_path}"
      "${DPKG}" "--instdir=${scratch}/root" "--admindir=${scratch}/admin"
      --force-not-root --force-depends --force-architecture ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg ${ARGN} failed (${rc}):\n${out}")
  endif()
endfunction()
file(MAKE_DIRECTORY "${scratch}/root" "${scratch}/admin/updates" "${scratch}/admin/info")
file(TOUCH "${scratch}/admin/status")
set(installs read)
if("ykt7410-reader" IN_LIST PACKAGES)
  list(APPEND installs window both)
endif()
foreach(which IN LISTS installs)
  if(which STREQUAL "read")
    set(packages ykt7410-read)
  elseif(which STREQUAL "window")
    set(packages ykt7410-reader)
  else()
    set(packages ykt7410-read ykt7410-reader)
  endif()
  set(files)
  set(paths)
  foreach(package IN LISTS packages)
    list(APPEND paths "${OUT}/${package}_${VERSION}_${arch}.deb")
  endforeach()
  dpkg_run(--install ${paths})
  foreach(package IN LISTS packages)
    if(package STREQUAL "ykt7410-read")
      list(APPEND files ${cli_files})
    else()
      list(APPEND files ${window_files})
    endif()
  endforeach()
  file(GLOB_RECURSE installed RELATIVE "${scratch}/root" "${scratch}/root/*")
  list(SORT installed)
  list(SORT files)
  if(NOT installed STREQUAL files)
    message(FATAL_ERROR "installing ${packages} gave: ${installed}")
  endif()
  dpkg_run(--purge ${packages})
  file(GLOB_RECURSE left "${scratch}/root/*")
  file(GLOB left_folders "${scratch}/root/*")
  if(left OR left_folders)
    message(FATAL_ERROR "removing ${packages} left: ${left} ${left_folders}")
  endif()
endforeach()

# The installed command-line reader runs (through the emulator where it is
# built for another processor).
dpkg_run(--install "${OUT}/ykt7410-read_${VERSION}_${arch}.deb")
execute_process(COMMAND ${EMULATOR} "${scratch}/root/usr/bin/ykt7410-read" --version
  RESULT_VARIABLE rc OUTPUT_VARIABLE version ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "ykt7410-read ${VERSION}\n")
  message(FATAL_ERROR "the installed ykt7410-read --version gave ${rc}: ${version}${err}")
endif()
file(REMOVE_RECURSE "${OUT}")
