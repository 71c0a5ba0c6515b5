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
    // The limits as hwmon gives them: each limit, and where its alarm
    // clears as a temperature of its own. They stay while the board is away.
    {"ykt7410_temperature_high_celsius", "gauge", "The high limit: above it the high alarm trips.",
     [](const BoardStatus& b) -> std::optional<std::string> {
         if (!b.alarms || !b.alarms->limits().high) return std::nullopt;
         return Celsius4Text(*b.alarms->limits().high);
     }},
    {"ykt7410_temperature_high_hyst_celsius", "gauge",
     "Where the high alarm clears: at or below the high limit less the hysteresis.",
     [](const BoardStatus& b) -> std::optional<std::string> {
         if (!b.alarms || !b.alarms->limits().high) return std::nullopt;
         return Celsius4Text(b.alarms->limits().HighClear());
     }},
    {"ykt7410_temperature_low_celsius", "gauge", "The low limit: below it the low alarm trips.",
     [](const BoardStatus& b) -> std::optional<std::string> {
         if (!b.alarms || !b.alarms->limits().low) return std::nullopt;
         return Celsius4Text(*b.alarms->limits().low);
     }},
    {"ykt7410_temperature_low_hyst_celsius", "gauge",
     "Where the low alarm clears: at or above the low limit plus the hysteresis.",
     [](const BoardStatus& b) -> std::optional<std::string> {
         if (!b.alarms || !b.alarms->limits().low) return std::nullopt;
         return Celsius4Text(b.alarms->limits().LowClear());
     }},
    {"ykt7410_last_reading_timestamp_seconds", "gauge",
     "When the board was last read, in seconds since 1970-01-01 UTC.",
     [](const BoardStatus& b) -> std::optional<std::string> {
         if (!b.lastReading) return std::nullopt;
         const long long ms = std::chrono::floor<std::chrono::milliseconds>(*b.lastReading)
                                  .time_since_epoch()
                                  .count();
         const unsigned long long magnitude = ms < 0 ? 0ULL - static_cast<unsigned long long>(ms)
                                                     : static_cast<unsigned long long>(ms);
         std::string fraction = std::to_string(magnitude % 1000);
         fraction.insert(0, 3 - fraction.size(), '0');
         return (ms < 0 ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction;
     }},
};

// A family with a series for each limit a board has, labelled by the limit.
struct LimitFamily {
    const char* name;
    const char* type;
    const char* help;
    std::optional<std::string> (*value)(const BoardStatus&, LimitSide);
};

bool HasLimit(const BoardStatus& b, LimitSide side) {
    return b.alarms && (side == LimitSide::High ? b.alarms->limits().high.has_value()
                                                : b.alarms->limits().low.has_value());
}

const LimitFamily kLimitFamilies[] = {
    // As the rule holds it; gone while the board is away, as its value is.
    {"ykt7410_temperature_alarm", "gauge",
     "1 while the temperature is beyond the limit, until it is back past where it clears.",
     [](const BoardStatus& b, LimitSide side) -> std::optional<std::string> {
         if (!b.up || !HasLimit(b, side)) return std::nullopt;
         return b.alarms->Holds(side) ? "1" : "0";
     }},
    {"ykt7410_temperature_alarms_total", "counter", "Times the alarm tripped.",
     [](const BoardStatus& b, LimitSide side) -> std::optional<std::string> {
         if (!HasLimit(b, side)) return std::nullopt;
         return std::to_string(b.alarms->Trips(side));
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
    for (const LimitFamily& family : kLimitFamilies) {
        text += std::string("# HELP ") + family.name + " " + family.help + "\n";
        text += std::string("# TYPE ") + family.name + " " + family.type + "\n";
        for (const auto& board : boards) {
            for (const LimitSide side : {LimitSide::High, LimitSide::Low}) {
                const auto value = family.value(board, side);
                if (!value) continue;
                std::string labels = Labels(board);
                labels.insert(labels.size() - 1, std::string(",limit=\"") + LimitName(side) + "\"");
                text += family.name + labels + " " + *value + "\n";
            }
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
