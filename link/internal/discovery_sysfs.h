// Port discovery from a sysfs tree; the root is a parameter so that tests
// can point the walk at a tree of their own.
#pragma once

#include <filesystem>

#include "evkora232.h"

// Candidate ports under `sysfsRoot` (normally "/sys"): it reads
// class/tty/<name>/... below that root and opens no device.
PortNameList ListComPorts(const std::filesystem::path& sysfsRoot);
