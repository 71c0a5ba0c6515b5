#include <windows.h>

#include <new>

#include "entry_pages.h"
#include "history_record.h"

namespace history::entry_pages {

Entry* Take(std::size_t count) {
    void* pages =
        VirtualAlloc(nullptr, count * sizeof(Entry), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages == nullptr) throw std::bad_alloc();
    return static_cast<Entry*>(pages);
}

void GiveBack(Entry* entries, std::size_t) {
    if (entries != nullptr) VirtualFree(entries, 0, MEM_RELEASE);
}

}  // namespace history::entry_pages
