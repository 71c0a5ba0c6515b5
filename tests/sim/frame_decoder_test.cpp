// The board's frame decoder and its temperature model, without a line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "board_sim.h"
#include "evkora232.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct DecoderCase {
    std::string name;
    std::vector<Bytes> chunks;  // handed to Feed one after another
    std::vector<Bytes> payloads;
};

// Test names and messages show the case by its name.
void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

std::vector<DecoderCase> DecoderCases() {
    const Bytes identify{0xAA, 0x00, 0x01, 0x01, 0xFD};
    const Bytes convert{0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB};
    std::vector<Bytes> identifyByteByByte;
    for (auto b : identify) identifyByteByByte.push_back({b});
    return {
        {"Identify", {identify}, {{0x01}}},
        {"ConvertRequest", {convert}, {{0x02, 0x00}}},
        {"EscapedStartByte", {{0xAA, 0x00, 0x01, 0x80, 0x00, 0x54}}, {{0xAA}}},
        {"EscapedEscapeByte", {{0xAA, 0x00, 0x01, 0x80, 0x01, 0x7E}}, {{0x80}}},
        {"EscapedChecksum", {{0xAA, 0x00, 0x01, 0x54, 0x80, 0x00}}, {{0x54}}},
        {"BadChecksumDropped", {{0xAA, 0x00, 0x01, 0x01, 0xFC}}, {}},
        {"BadChecksumThenGoodFrame", {{0xAA, 0x00, 0x01, 0x01, 0xFC}, identify}, {{0x01}}},
        {"GarbageBeforeStartByte", {{0x00, 0x68, 0x01, 0xFD, 0x80, 0x00}, identify}, {{0x01}}},
        {"TwoFramesInOneRead",
         {{0xAA, 0x00, 0x01, 0x01, 0xFD, 0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB}},
         {{0x01}, {0x02, 0x00}}},
        {"SplitAcrossReads", {{0xAA, 0x00, 0x02}, {0x02}, {0x00, 0xFB}}, {{0x02, 0x00}}},
        {"EscapePairSplitAcrossReads", {{0xAA, 0x00, 0x01, 0x80}, {0x00, 0x54}}, {{0xAA}}},
        {"ByteByByte", identifyByteByByte, {{0x01}}},
        // A start byte inside a frame abandons it and begins the next one.
        {"ResyncOnStartByte", {{0xAA, 0x00, 0x02, 0x02}, identify}, {{0x01}}},
        {"InvalidEscapeDropsFrame", {{0xAA, 0x00, 0x01, 0x80, 0x05, 0xFD}, identify}, {{0x01}}},
    };
}

class FrameDecoderTable : public testing::TestWithParam<DecoderCase> {};

TEST_P(FrameDecoderTable, DecodesPayloads) {
    sim::FrameDecoder decoder;
    std::vector<Bytes> payloads;
    for (const auto& chunk : GetParam().chunks) {
        for (auto& p : decoder.Feed(chunk.data(), chunk.size())) payloads.push_back(p);
    }
    EXPECT_EQ(payloads, GetParam().payloads);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameDecoderTable, testing::ValuesIn(DecoderCases()),
                         [](const auto& info) { return info.param.name; });

// Frames built by the link's own builders, for every length the host may send
// and with bytes that need escaping, come back as the payloads that went in,
// whatever the read boundaries.
TEST(FrameDecoder, DecodesEveryFrameTheLinkBuilds) {
    std::mt19937 random(7410);
    std::uniform_int_distribution<int> byteValue(0, 255);
    std::uniform_int_distribution<std::size_t> chunkSize(1, 300);
    Bytes stream;
    std::vector<Bytes> sent;
    for (std::uint32_t n = 1; n <= 1024; ++n) {
        Bytes payload(n);
        for (auto& b : payload) {
            // Plenty of 0xAA and 0x80, which must be escaped.
            int v = byteValue(random);
            b = v < 40 ? 0xAA : v < 80 ? 0x80 : static_cast<std::uint8_t>(v);
        }
        std::uint8_t buffer[EV_KORA_232_MAX_BUF_SIZE_POST] = {};
        std::copy(payload.begin(), payload.end(), buffer);
        std::uint32_t count = n;
        AddHeaderAndChecksum(buffer, &count);
        EscapeAndMark(buffer, &count);
        stream.insert(stream.end(), buffer, buffer + count);
        sent.push_back(std::move(payload));
    }

    sim::FrameDecoder decoder;
    std::vector<Bytes> decoded;
    for (std::size_t at = 0; at < stream.size();) {
        std::size_t size = std::min(chunkSize(random), stream.size() - at);
        for (auto& p : decoder.Feed(stream.data() + at, size)) decoded.push_back(std::move(p));
        at += size;
    }
    ASSERT_EQ(decoded.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(decoded[i], sent[i]) << "payload length " << sent[i].size();
    }
}

// ---- SampleForTemperature ---------------------------------------------------

double TemperatureOfCode(int code, double supply, double reference) {
    constexpr double k1 = 0.65681691920849;
    constexpr double k2 = 0.93200676830069;
    constexpr double k3 = -3630.6705475746;
    double volts = reference / 4096 * code;
    return k3 * (std::sqrt(1 - k1 * volts / supply) - k2);
}

int CodeOf(const std::array<std::uint8_t, 2>& sample) { return sample[0] | (sample[1] << 8); }

// The host's readings of known Samples (supply 5.00 V, reference 1.54 V) lead
// back to those Samples.
TEST(SampleForTemperature, KnownReadings) {
    struct Row {
        double celsius;
        std::array<std::uint8_t, 2> sample;
    };
    const Row rows[] = {
        {-0.0712, {0x63, 0x0A}},  {-153.8595, {0x00, 0x04}}, {64.9088, {0x00, 0x0D}},
        {141.0093, {0xFF, 0x0F}}, {-246.8610, {0x00, 0x00}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sim::SampleForTemperature(row.celsius), row.sample) << row.celsius;
    }
}

TEST(SampleForTemperature, RoundTripsThroughTheSensorFormula) {
    for (double supply : {5.0, 3.3}) {
        for (int code = 0; code < 4096; ++code) {
            double celsius = TemperatureOfCode(code, supply, 1.54);
            int back = CodeOf(sim::SampleForTemperature(celsius, supply, 1.54));
            ASSERT_LE(std::abs(back - code), 1) << "supply " << supply << " code " << code;
        }
    }
}

TEST(SampleForTemperature, ClampsToTheConverterRange) {
    EXPECT_EQ(CodeOf(sim::SampleForTemperature(400.0)), 4095);
    EXPECT_EQ(CodeOf(sim::SampleForTemperature(-300.0)), 0);
}

}  // namespace
