// Only the kernel's terminal definitions here: they clash with <termios.h>.
#include "baud_linux.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace baud_linux {

bool SetArbitraryRate(int fd, std::uint32_t rate) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    // The speed code is a multi-bit field, so old bits must go before BOTHER is set; the input
    // rate has its own copy, IBSHIFT bits higher.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ospeed = rate;
    settings.c_ispeed = rate;
    // TCSETS2 applies at once, without waiting for queued output to drain.
    return ioctl(fd, TCSETS2, &settings) == 0;
}

std::optional<std::uint32_t> ReadOutputRate(int fd) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
    // A plain number even for a Bxxx speed, so no code needs translating.
    return settings.c_ospeed;
}

}  // namespace baud_linux
