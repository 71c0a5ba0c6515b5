#include "frame_log.h"

namespace mock {
namespace {
constexpr std::uint8_t kStart = 0xAA;
constexpr std::uint8_t kEscape = 0x80;
}  // namespace

std::size_t NextUnitLength(const std::uint8_t* bytes, std::size_t size, bool final) {
    if (size == 0) return 0;
    std::size_t i = 1;
    if (bytes[0] != kStart) {
        while (i < size && bytes[i] != kStart) ++i;
        return (i < size || final) ? i : 0;
    }
    // Body bytes after unescaping: length high, length low, payload, checksum.
    std::size_t body = 0;
    std::size_t length = 0;
    while (i < size) {
        if (bytes[i] == kStart) return i;  // cut short by the next frame
        std::uint8_t value = bytes[i];
        if (value == kEscape) {
            if (i + 1 >= size) break;
            value = bytes[i + 1] == 0x00 ? kStart : kEscape;
            i += 2;
        } else {
            i += 1;
        }
        if (body < 2) length = (length << 8) | value;
        ++body;
        if (body >= 3 && body == length + 3) return i;
    }
    return final ? size : 0;
}

std::string HexLine(const std::uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        if (i) line += ' ';
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 0x0F];
    }
    return line;
}

void FrameLog::Update(const std::vector<std::uint8_t>& received, bool final) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start_)
                        .count();
    bool wrote = false;
    while (logged_ < received.size()) {
        const std::size_t n =
            NextUnitLength(received.data() + logged_, received.size() - logged_, final);
        if (n == 0) break;
        std::fprintf(out_, "%lld %s\n", static_cast<long long>(ms),
                     HexLine(received.data() + logged_, n).c_str());
        logged_ += n;
        wrote = true;
    }
    if (wrote) std::fflush(out_);
}

}  // namespace mock
