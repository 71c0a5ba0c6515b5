// Only the kernel's terminal definitions here: they clash with <termios.h>.
#include "line_rate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>

namespace {

struct Rates {
    std::uint32_t output = 0;
    std::uint32_t input = 0;
};

// A rate constant as a number; 0 for one the tests never set.
std::uint32_t FromConstant(unsigned constant) {
    switch (constant) {
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        default:
            return 0;
    }
}

Rates Read(int fd) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) == 0) return {settings.c_ospeed, settings.c_ispeed};
    // An emulator without termios2 (qemu-user) still has the plain request,
    // which tells the rates that have a constant.
    if (errno != ENOSYS) return {};
    struct termios plain {};
    if (ioctl(fd, TCGETS, &plain) != 0) return {};
    const unsigned output = plain.c_cflag & CBAUD;
    const unsigned input = (plain.c_cflag >> IBSHIFT) & CBAUD;
    // An input rate of 0 means "the same as the output rate".
    return {FromConstant(output), FromConstant(input != 0 ? input : output)};
}

}  // namespace

std::uint32_t LineOutputRate(int fd) { return Read(fd).output; }
std::uint32_t LineInputRate(int fd) { return Read(fd).input; }
