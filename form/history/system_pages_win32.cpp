#include <windows.h>

#include <new>

#include "system_pages.h"

namespace history::system_pages {

void* Take(std::size_t bytes) {
    void* pages = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages == nullptr) throw std::bad_alloc();
    return pages;
}

void GiveBack(void* pages, std::size_t) {
    if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace history::system_pages
