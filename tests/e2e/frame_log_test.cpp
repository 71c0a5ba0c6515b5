// The launcher's frame log: the bytes the board received, cut into frames.
#include "frame_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Cuts `bytes` into units the way the log does, as hex lines.
std::vector<std::string> Cut(const Bytes& bytes, bool final) {
    std::vector<std::string> units;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Each call gets only the bytes not yet cut, so a unit always starts at the pointer passed
        // in.
        const std::size_t n = mock::NextUnitLength(bytes.data() + at, bytes.size() - at, final);
        // A length of 0 means that what remains is not yet a whole unit. `at` would stop
        // advancing, so without this break the loop would never end.
        if (n == 0) break;
        units.push_back(mock::HexLine(bytes.data() + at, n));
        at += n;
    }
    return units;
}

// The same bytes are cut twice, since an unfinished tail is held back while the line is open and
// given out as a unit at the end.
struct CutCase {
    const char* name;
    Bytes bytes;
    std::vector<std::string> whileOpen;  // final == false
    std::vector<std::string> atEnd;      // final == true
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class FrameCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(FrameCut, Units) {
    const CutCase& c = GetParam();
    EXPECT_EQ(Cut(c.bytes, false), c.whileOpen);
    EXPECT_EQ(Cut(c.bytes, true), c.atEnd);
}

// The two bytes after AA give the body's length, and one checksum follows the body: 00 02 with the
// body 02 00 makes a frame of 3 + 2 + 1 = 6 bytes. FrameCutShortByTheNext announces five body
// bytes but has one before the next AA, so its first unit stops at four bytes.
INSTANTIATE_TEST_SUITE_P(
    Log, FrameCut,
    ::testing::Values(CutCase{"IdentifyThenConvert",
                              {0xAA, 0x00, 0x01, 0x01, 0xFD, 0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB},
                              {"AA 00 01 01 FD", "AA 00 02 02 00 FB"},
                              {"AA 00 01 01 FD", "AA 00 02 02 00 FB"}},
                      // An escape pair is one body byte; an escaped checksum ends the frame.
                      CutCase{
                          "EscapedPayloadAndChecksum",
                          {0xAA, 0x00, 0x01, 0x80, 0x00, 0x54, 0xAA, 0x00, 0x01, 0x54, 0x80, 0x00},
                          {"AA 00 01 80 00 54", "AA 00 01 54 80 00"},
                          {"AA 00 01 80 00 54", "AA 00 01 54 80 00"}},
                      CutCase{"FrameStillArriving", {0xAA, 0x00, 0x02, 0x02}, {}, {"AA 00 02 02"}},
                      CutCase{"EscapeSplitAtTheEnd", {0xAA, 0x00, 0x01, 0x80}, {}, {"AA 00 01 80"}},
                      CutCase{"StrayBytesBeforeAFrame",
                              {0x01, 0x02, 0xAA, 0x00, 0x01, 0x01, 0xFD},
                              {"01 02", "AA 00 01 01 FD"},
                              {"01 02", "AA 00 01 01 FD"}},
                      CutCase{"FrameCutShortByTheNext",
                              {0xAA, 0x00, 0x05, 0x01, 0xAA, 0x00, 0x01, 0x01, 0xFD},
                              {"AA 00 05 01", "AA 00 01 01 FD"},
                              {"AA 00 05 01", "AA 00 01 01 FD"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameLogTest, WritesEachFrameOnceWithItsTime) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    mock::FrameLog log(out, std::chrono::steady_clock::now());
    // One whole frame and the first two bytes of the next: the first update may write only the
    // former.
    Bytes received{0xAA, 0x00, 0x01, 0x01, 0xFD, 0xAA, 0x00};
    log.Update(received, false);
    // The buffer grows and is passed whole each time, so the log has to remember how far it has
    // written.
    received.insert(received.end(), {0x02, 0x02, 0x00, 0xFB});
    log.Update(received, false);
    // Nothing is left over by now, so the final update must not add a line.
    log.Update(received, true);

    std::rewind(out);
    std::vector<std::string> lines;
    char line[128];
    while (std::fgets(line, sizeof line, out)) {
        long long ms = -1;
        int used = 0;
        // %n is not counted in sscanf's result, hence 1. It sets `used` to the offset of the hex
        // text, past the time and the blank.
        ASSERT_EQ(std::sscanf(line, "%lld %n", &ms, &used), 1) << line;
        EXPECT_GE(ms, 0);
        lines.emplace_back(line + used);
    }
    std::fclose(out);
    EXPECT_EQ(lines, (std::vector<std::string>{"AA 00 01 01 FD\n", "AA 00 02 02 00 FB\n"}));
}

}  // namespace
