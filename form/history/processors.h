// The processors this process may run on, for the work it spreads over
// threads: those its affinity allows (a `taskset -c 0,1` gives two), one at
// least. One file per system.
#pragma once

namespace history {

unsigned ProcessorsAvailable();

}  // namespace history
