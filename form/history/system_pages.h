// Memory for a load's entries and read buffers taken from the system in
// whole pages and given back to it when let go, so that what a load lets go
// leaves the process at once: the C library's heap would keep freed memory
// for itself (a thread's arena its own), and a load copies all it holds into
// its records. Untouched pages take nothing. One file per system.
#pragma once

#include <cstddef>
#include <utility>

namespace history::system_pages {

// `bytes` of room, left uninitialised; throws std::bad_alloc where the
// system has none.
void* Take(std::size_t bytes);
void GiveBack(void* pages, std::size_t bytes);

// Room for `count` T, trivial, owned.
template <typename T>
class Block {
  public:
    Block() = default;
    explicit Block(std::size_t count)
        : items_(static_cast<T*>(Take(count * sizeof(T)))), count_(count) {}
    ~Block() { GiveBack(items_, count_ * sizeof(T)); }
    Block(Block&& other) noexcept
        : items_(std::exchange(other.items_, nullptr)), count_(std::exchange(other.count_, 0)) {}
    Block& operator=(Block&& other) noexcept {
        std::swap(items_, other.items_);
        std::swap(count_, other.count_);
        return *this;
    }
    T& operator[](std::size_t i) const { return items_[i]; }
    T* data() const { return items_; }
    std::size_t size() const { return count_; }

  private:
    T* items_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace history::system_pages
