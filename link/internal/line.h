// What the serial line's files share: the payload limit, the line speeds on
// offer, the timeout rule, and the Frame built from a payload.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "evkora232.h"

// The most bytes a payload or a reply may have.
inline constexpr std::uint32_t kMaxPayload = 1024;

inline constexpr std::array<std::int32_t, 6> kLineRates{9600, 14400, 19200, 38400, 57600, 115200};

constexpr bool IsSupportedRate(std::int32_t rate) {
    return std::find(kLineRates.begin(), kLineRates.end(), rate) != kLineRates.end();
}

// The per-byte part of a transfer's timeout, in milliseconds: 19200 divided
// by the line speed (2 at 9600, 1 at 14400 and 19200, 0 from 38400 on).
constexpr std::uint32_t TimeoutMultiplier(std::uint32_t rate) { return 19200 / rate; }
// Added to every write's timeout, and on Windows to every read's.
inline constexpr std::uint32_t kTimeoutConstantMs = 10;

// The Frame for a payload of 1 to kMaxPayload bytes, built in a zeroed work
// buffer; returns the Frame's length.
std::uint32_t BuildFrame(const std::uint8_t* payload, std::uint32_t length,
                         std::array<std::uint8_t, EV_KORA_232_MAX_BUF_SIZE_POST>& frame);
