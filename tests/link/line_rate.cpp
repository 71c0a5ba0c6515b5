// Only the kernel's terminal definitions here: they clash with <termios.h>.
#include "line_rate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {
struct termios2 Read(int fd) {
    struct termios2 settings {};
    ioctl(fd, TCGETS2, &settings);
    return settings;
}
}  // namespace

std::uint32_t LineOutputRate(int fd) { return Read(fd).c_ospeed; }
std::uint32_t LineInputRate(int fd) { return Read(fd).c_ispeed; }
