// Windows only: the handle of the open BoardPort, so that tests can read back
// the settings and timeouts the port was given. INVALID_HANDLE_VALUE while no
// port is open.
#pragma once

#include <windows.h>

HANDLE BoardPortHandle();
