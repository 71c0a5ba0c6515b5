// The extra lines under the two messages, which say where this system knows
// why the board could not be reached. Worded per platform: a port's name and
// the remedy differ between Linux and Windows.
#pragma once

#include <string>
#include <vector>

#include "board.h"

// Under the no-board message: the first port that detection could not open
// for lack of access or because another program holds it; empty when every
// port it tried simply stayed silent.
std::string NoBoardHint(const std::vector<PortProbe>& probes);
