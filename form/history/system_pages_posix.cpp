#include <sys/mman.h>

#include <new>

#include "system_pages.h"

namespace history::system_pages {

void* Take(std::size_t bytes) {
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return pages;
}

void GiveBack(void* pages, std::size_t bytes) {
    if (pages != nullptr) munmap(pages, bytes);
}

}  // namespace history::system_pages
