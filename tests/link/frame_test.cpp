// Command frames: the fixed vectors, the invariants over every payload length
// SendPacket allows, and the builders' preconditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "evkora232.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BuildFrame(const Bytes& payload) {
    Bytes buffer(EV_KORA_232_MAX_BUF_SIZE_POST, 0);
    std::copy(payload.begin(), payload.end(), buffer.begin());
    auto n = static_cast<std::uint32_t>(payload.size());
    AddHeaderAndChecksum(buffer.data(), &n);
    EXPECT_EQ(n, payload.size() + 3);
    EscapeAndMark(buffer.data(), &n);
    buffer.resize(n);
    return buffer;
}

// A frame of `n` zero bytes: start byte, the escaped length, the zeros and
// the checksum.
Bytes ZerosFrame(std::size_t n, const Bytes& escapedLength, std::uint8_t checksum) {
    Bytes frame(1 + escapedLength.size() + n + 1, 0x00);
    frame.front() = 0xAA;
    std::copy(escapedLength.begin(), escapedLength.end(), frame.begin() + 1);
    frame.back() = checksum;
    return frame;
}

struct FrameCase {
    const char* name;
    Bytes payload;
    Bytes frame;
    friend void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }
};

class FrameVectors : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameVectors, BuildsTheExactFrame) {
    EXPECT_EQ(BuildFrame(GetParam().payload), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameVectors,
    testing::Values(
        FrameCase{"Identify", {0x01}, {0xAA, 0x00, 0x01, 0x01, 0xFD}},
        FrameCase{"ConvertRequest", {0x02, 0x00}, {0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB}},
        FrameCase{"StartBytePayload", {0xAA}, {0xAA, 0x00, 0x01, 0x80, 0x00, 0x54}},
        FrameCase{"EscapeBytePayload", {0x80}, {0xAA, 0x00, 0x01, 0x80, 0x01, 0x7E}},
        FrameCase{"ChecksumEscaped", {0x54}, {0xAA, 0x00, 0x01, 0x54, 0x80, 0x00}},
        FrameCase{"Length128Escaped", Bytes(128, 0), ZerosFrame(128, {0x00, 0x80, 0x01}, 0x7F)},
        FrameCase{"Length170Escaped", Bytes(170, 0), ZerosFrame(170, {0x00, 0x80, 0x00}, 0x55)},
        FrameCase{"Length256", Bytes(256, 0), ZerosFrame(256, {0x01, 0x00}, 0xFE)}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// Undoes the escaping of everything after the start byte; fails the test on
// a byte that may not appear on the wire.
Bytes Unescape(const Bytes& frame) {
    Bytes body;
    for (std::size_t i = 1; i < frame.size(); ++i) {
        if (frame[i] == 0xAA) {
            ADD_FAILURE() << "0xAA at position " << i;
        } else if (frame[i] == 0x80) {
            if (i + 1 >= frame.size() || frame[i + 1] > 0x01) {
                ADD_FAILURE() << "0x80 at position " << i << " is no escape";
                return body;
            }
            body.push_back(frame[++i] == 0x00 ? 0xAA : 0x80);
        } else {
            body.push_back(frame[i]);
        }
    }
    return body;
}

TEST(FrameInvariants, HoldForEveryPayloadLength) {
    // Two payload patterns: one rich in bytes that need escaping, one where
    // every byte does.
    for (int pattern = 0; pattern < 2; ++pattern) {
        for (std::uint32_t n = 1; n <= 1024; ++n) {
            SCOPED_TRACE("pattern " + std::to_string(pattern) + ", length " + std::to_string(n));
            Bytes payload(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                payload[i] = pattern == 0 ? static_cast<std::uint8_t>(i * 37 + n)
                                          : (i % 2 == 0 ? 0xAA : 0x80);
            }
            const Bytes frame = BuildFrame(payload);
            ASSERT_EQ(frame.at(0), 0xAA);
            const Bytes body = Unescape(frame);
            ASSERT_EQ(body.size(), n + 3);
            EXPECT_EQ(body[0], n >> 8);
            EXPECT_EQ(body[1], n & 0xFF);
            EXPECT_TRUE(std::equal(payload.begin(), payload.end(), body.begin() + 2));
            std::uint8_t sum = 0;
            for (std::uint8_t b : body) sum = static_cast<std::uint8_t>(sum + b);
            EXPECT_EQ(sum, 0xFF);
            if (HasFailure()) return;
        }
    }
}

// The largest count each step accepts, with the bytes that make its result
// longest, in a buffer of exactly the work buffer's size: the sanitizer build
// stops on any write past it.
struct LargestCase {
    const char* name;
    void (*step)(std::uint8_t*, std::uint32_t*);
    std::uint32_t count;
    std::uint8_t fill;
    std::uint32_t result;
    friend void PrintTo(const LargestCase& c, std::ostream* out) { *out << c.name; }
};

class FrameLargestCount : public testing::TestWithParam<LargestCase> {};

TEST_P(FrameLargestCount, FitsTheWorkBuffer) {
    const LargestCase& c = GetParam();
    Bytes buffer(EV_KORA_232_MAX_BUF_SIZE_POST, 0);
    std::fill_n(buffer.begin(), c.count, c.fill);
    std::uint32_t n = c.count;
    c.step(buffer.data(), &n);
    EXPECT_EQ(n, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameLargestCount,
    testing::Values(LargestCase{"Header", AddHeaderAndChecksum, 4093, 0x11, 4096},
                    // Every body byte a start byte: each is escaped to two.
                    LargestCase{"Escape", EscapeAndMark, 2047, 0xAA, 4095}),
    [](const testing::TestParamInfo<LargestCase>& info) { return std::string(info.param.name); });

#if GTEST_HAS_DEATH_TEST
struct PreconditionCase {
    const char* name;
    void (*step)(std::uint8_t*, std::uint32_t*);
    std::uint32_t count;
    const char* message;  // a regular expression for the assertion text
    friend void PrintTo(const PreconditionCase& c, std::ostream* out) { *out << c.name; }
};

class FramePreconditions : public testing::TestWithParam<PreconditionCase> {};

TEST_P(FramePreconditions, StopTheProgramWithTheAssertionText) {
    const PreconditionCase& c = GetParam();
    // The work buffer's size, with bytes that all need escaping.
    Bytes buffer(EV_KORA_232_MAX_BUF_SIZE_POST, 0xAA);
    std::uint32_t n = c.count;
    EXPECT_DEATH(c.step(buffer.data(), &n), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FramePreconditions,
    testing::Values(
        PreconditionCase{"HeaderEmpty", AddHeaderAndChecksum, 0, "\\(\\*nBytes\\)>=1.*evkora232"},
        PreconditionCase{"HeaderTooLong", AddHeaderAndChecksum, 4094,
                         "\\(\\*nBytes\\)<=EV_KORA_232_MAX_BUF_SIZE_POST-3.*evkora232"},
        PreconditionCase{"EscapeEmpty", EscapeAndMark, 0,
                         "Assertion failed: \\*nBytes>=1.*evkora232"},
        PreconditionCase{
            "EscapeTooLong", EscapeAndMark, 2048,
            "Assertion failed: \\*nBytes<=\\(EV_KORA_232_MAX_BUF_SIZE_POST-1\\)/2.*evkora232"}),
    [](const testing::TestParamInfo<PreconditionCase>& info) {
        return std::string(info.param.name);
    });
#endif

}  // namespace
