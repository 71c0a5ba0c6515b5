// The metrics in Prometheus's text exposition format: base units, counters
// ending in _total, no timestamps, and a board that is down shows up 0 and
// no value series at all rather than a stale value. The values are the
// window's digits.
#include "metrics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace cli {

namespace {

// A label value: backslash, double quote and line feed escaped.
std::string LabelValue(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '"') {
            escaped += "\\\"";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string Labels(const BoardStatus& board) {
    std::string labels = "{port=\"" + LabelValue(board.port) + "\"";
    if (!board.serial.empty()) labels += ",serial=\"" + LabelValue(board.serial) + "\"";
    return labels + "}";
}

struct Family {
    const char* name;
    const char* type;
    const char* help;
    // The value for a board; none for no series.
    std::optional<std::string> (*value)(const BoardStatus&);
};

const Family kFamilies[] = {
    {"ykt7410_up", "gauge", "1 while the board's last reading succeeded, 0 while it is away.",
     [](const BoardStatus& b) -> std::optional<std::string> { return b.up ? "1" : "0"; }},
    {"ykt7410_temperature_celsius", "gauge", "The temperature of the last reading.",
     [](const BoardStatus& b) -> std::optional<std::string> {
         if (!b.up || !b.reading) return std::nullopt;
         return b.reading->CelsiusDigits();
     }},
    {"ykt7410_sensor_volts", "gauge", "The sensor's output voltage of the last reading.",
     [](const BoardStatus& b) -> std::optional<std::string> {
         if (!b.up || !b.reading) return std::nullopt;
         const std::string text = b.reading->VoltageText();
         if (text == kNoVoltageText) return std::nullopt;
         return text;
     }},
    {"ykt7410_adc_code", "gauge", "The converter's 12-bit code of the last reading.",
     [](const BoardStatus& b) -> std::optional<std::string> {
         if (!b.up || !b.reading) return std::nullopt;
         return std::to_string(b.reading->code);
     }},
    {"ykt7410_read_errors_total", "counter", "Readings that failed.",
     [](const BoardStatus& b) -> std::optional<std::string> {
         return std::to_string(b.readErrors);
     }},
    {"ykt7410_reconnects_total", "counter", "Times the board came back after a failure.",
     [](const BoardStatus& b) -> std::optional<std::string> {
         return std::to_string(b.reconnects);
     }},
};

}  // namespace

std::string MetricsText(const std::vector<BoardStatus>& boards, const std::string& version) {
    std::string text;
    for (const Family& family : kFamilies) {
        text += std::string("# HELP ") + family.name + " " + family.help + "\n";
        text += std::string("# TYPE ") + family.name + " " + family.type + "\n";
        for (const auto& board : boards) {
            const auto value = family.value(board);
            if (value) text += family.name + Labels(board) + " " + *value + "\n";
        }
    }
    text += "# HELP ykt7410_build_info The reader's version.\n";
    text += "# TYPE ykt7410_build_info gauge\n";
    text += "ykt7410_build_info{version=\"" + LabelValue(version) + "\"} 1\n";
    return text;
}

bool WriteTextfile(const std::string& folder, const std::string& text, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path target = fs::path(folder) / "ykt7410.prom";
    // A name the collector skips (it reads *.prom only) until the rename
    // puts the whole file in place at once.
    const fs::path temporary = fs::path(folder) / ".ykt7410.prom.tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (file) file << text;
        if (file) file.flush();
        if (!file) {
            const int code = errno ? errno : EIO;
            std::error_code ec;
            fs::remove(temporary, ec);
            *error = "cannot write " + temporary.string() + ": " + std::strerror(code);
            return false;
        }
    }
    std::error_code ec;
    // Readable by every user whatever the umask (the service's keeps its logs
    // to itself): the collector runs as a user of its own, and the same
    // figures are served to anyone who asks.
    fs::permissions(temporary,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    ec);
    if (ec) {
        *error = "cannot make " + temporary.string() + " readable: " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        *error =
            "cannot rename " + temporary.string() + " to " + target.string() + ": " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace cli
