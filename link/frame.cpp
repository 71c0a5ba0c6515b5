// Command frames: the body (length, payload, checksum) and its escaped form
// behind the start byte.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "evkora232.h"
#include "line.h"

namespace {

constexpr std::uint8_t kStartByte = 0xAA;
constexpr std::uint8_t kEscapeByte = 0x80;

// The frame builders' preconditions hold in every build, not only without
// NDEBUG: a broken caller would otherwise write past the work buffer.
void Require(bool holds, const char* expression, int line) {
    if (holds) return;
    std::fprintf(stderr, "Assertion failed: %s, file evkora232, line %d\n", expression, line);
    std::fflush(stderr);
    std::abort();
}

// The largest counts whose results fit the work buffer: the body is the
// payload and 3 bytes; the Frame is the start byte and a body in which every
// byte may need escaping (2 bytes each).
constexpr std::uint32_t kMaxPayloadCount = EV_KORA_232_MAX_BUF_SIZE_POST - 3;
constexpr std::uint32_t kMaxBodyCount = (EV_KORA_232_MAX_BUF_SIZE_POST - 1) / 2;
static_assert(kMaxPayloadCount + 3 == EV_KORA_232_MAX_BUF_SIZE_POST);
static_assert(1 + 2 * kMaxBodyCount <= EV_KORA_232_MAX_BUF_SIZE_POST &&
              1 + 2 * (kMaxBodyCount + 1) > EV_KORA_232_MAX_BUF_SIZE_POST);

}  // namespace

void AddHeaderAndChecksum(std::uint8_t* buffer, std::uint32_t* nBytes) {
    Require((*nBytes) >= 1, "(*nBytes)>=1", __LINE__);
    Require((*nBytes) <= kMaxPayloadCount, "(*nBytes)<=EV_KORA_232_MAX_BUF_SIZE_POST-3", __LINE__);

    const std::uint32_t n = *nBytes;
    std::uint8_t checksum = 0xFF;
    // Downwards, so the move by two places stays within the one buffer.
    for (std::uint32_t i = n; i-- > 0;) {
        checksum = static_cast<std::uint8_t>(checksum - buffer[i]);
        buffer[i + 2] = buffer[i];
    }
    buffer[0] = static_cast<std::uint8_t>(n >> 8);
    buffer[1] = static_cast<std::uint8_t>(n & 0xFF);
    checksum = static_cast<std::uint8_t>(checksum - buffer[0]);
    checksum = static_cast<std::uint8_t>(checksum - buffer[1]);
    *nBytes += 3;
    buffer[n + 2] = checksum;
}

void EscapeAndMark(std::uint8_t* buffer, std::uint32_t* nBytes) {
    Require(*nBytes >= 1, "*nBytes>=1", __LINE__);
    Require(*nBytes <= kMaxBodyCount, "*nBytes<=(EV_KORA_232_MAX_BUF_SIZE_POST-1)/2", __LINE__);

    // The Frame is built aside, as escaping moves every later byte; the bound
    // above keeps it within the work buffer even when every byte is escaped.
    std::uint8_t scratch[EV_KORA_232_MAX_BUF_SIZE_POST];
    std::uint32_t out = 0;
    scratch[out++] = kStartByte;
    for (std::uint32_t i = 0; i < *nBytes; ++i) {
        const std::uint8_t byte = buffer[i];
        if (byte == kStartByte) {
            scratch[out++] = kEscapeByte;
            scratch[out++] = 0x00;
        } else if (byte == kEscapeByte) {
            scratch[out++] = kEscapeByte;
            scratch[out++] = 0x01;
        } else {
            scratch[out++] = byte;
        }
    }
    std::memcpy(buffer, scratch, out);
    *nBytes = out;
}

std::uint32_t BuildFrame(const std::uint8_t* payload, std::uint32_t length,
                         std::array<std::uint8_t, EV_KORA_232_MAX_BUF_SIZE_POST>& frame) {
    frame.fill(0);
    std::memcpy(frame.data(), payload, length);
    std::uint32_t frameLength = length;
    AddHeaderAndChecksum(frame.data(), &frameLength);
    EscapeAndMark(frame.data(), &frameLength);
    return frameLength;
}
