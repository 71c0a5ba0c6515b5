# Installs the reader's service files for the prefix this install is made
# for. The configuration goes under <prefix>/etc, and for the prefix /usr
# (the packages') under /etc, as Debian's packages have it; so a staged
# install (--prefix <stage>, or DESTDIR) keeps every file inside its stage.
# The unit starts the program of this prefix with the options of this
# prefix's configuration.
#   set: YKT_SERVICE_SOURCE (this folder), YKT_SERVICE_BUILD (a folder of the
#   build to write the unit into), YKT_BINDIR (bin, relative to the prefix)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/")
  set(etc /etc)
else()
  set(etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()

file(READ "${YKT_SERVICE_SOURCE}/ykt7410-read.service" unit)
string(REPLACE "=/usr/bin/ykt7410-read " "=${CMAKE_INSTALL_PREFIX}/${YKT_BINDIR}/ykt7410-read "
  unit "${unit}")
string(REPLACE "=-/etc/default/ykt7410-read\n" "=-${etc}/default/ykt7410-read\n" unit "${unit}")
file(WRITE "${YKT_SERVICE_BUILD}/ykt7410-read.service" "${unit}")

file(INSTALL "${YKT_SERVICE_BUILD}/ykt7410-read.service"
  DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(INSTALL "${YKT_SERVICE_SOURCE}/ykt7410-read.default" DESTINATION "${etc}/default"
  RENAME ykt7410-read)
file(INSTALL "${YKT_SERVICE_SOURCE}/ykt7410-read.logrotate" DESTINATION "${etc}/logrotate.d"
  RENAME ykt7410-read)
