// Memory for a load's entries taken from the system in whole pages and
// given back to it when let go, so that what a load lets go leaves the
// process at once: the C library's heap would keep freed memory for itself,
// and a load copies all it holds into its records. Untouched pages take
// nothing. One file per system.
#pragma once

#include <cstddef>

namespace history {

struct Entry;

namespace entry_pages {

// Room for `count` entries, left uninitialised; throws std::bad_alloc
// where the system has none.
Entry* Take(std::size_t count);
void GiveBack(Entry* entries, std::size_t count);

}  // namespace entry_pages
}  // namespace history
