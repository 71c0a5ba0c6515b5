#include <sys/mman.h>

#include <new>

#include "entry_pages.h"
#include "history_record.h"

namespace history::entry_pages {

Entry* Take(std::size_t count) {
    void* pages = mmap(nullptr, count * sizeof(Entry), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return static_cast<Entry*>(pages);
}

void GiveBack(Entry* entries, std::size_t count) {
    if (entries != nullptr) munmap(entries, count * sizeof(Entry));
}

}  // namespace history::entry_pages
