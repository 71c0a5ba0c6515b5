// The reader unattended under Wine, as on Linux: with --reconnect, --port
// twice and --output, a COM port whose board is unplugged (its terminal
// closed and the prefix's device link gone) and plugged in again is read
// again on the same schedule, with one header and whole lines in the file;
// and --all finds the boards among the ports the system lists.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "output_lines.h"
#include "reader_process.h"
#include "replug.h"
#include "wine_ports.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kTimeLength = 29;  // 2026-12-15T12:20:01.518+00:00
const std::string kRowCodes = ",0x0A34,0.9821,-4.5895,23.7389,";

using replug::Plug;
using replug::Unplug;

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The rows of the file so far that end in `port`; a line still being
// written is not one.
std::size_t RowsOf(const std::string& path, const std::string& port) {
    const std::string text = FileText(path);
    std::size_t rows = 0, start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        if (end >= start + port.size() && text.compare(end - port.size(), port.size(), port) == 0)
            ++rows;
        start = end + 1;
    }
    return rows;
}

// Milliseconds of the day in a row's time (local, with milliseconds).
long long RowMilliseconds(const std::string& row) {
    const int h = std::stoi(row.substr(11, 2)), m = std::stoi(row.substr(14, 2));
    const int s = std::stoi(row.substr(17, 2)), ms = std::stoi(row.substr(20, 3));
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

std::string TempFile(const std::string& name) {
    char temp[MAX_PATH];
    if (GetTempPathA(MAX_PATH, temp) == 0) return {};
    return std::string(temp) + "ykt-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

TEST(WineReconnect, ABoardUnpluggedAndBackIsReadAgainOnTheSameSchedule) {
    const std::string gone = wine_ports::kReplugged, stays = wine_ports::kReplugged2;
    ASSERT_TRUE(Plug(gone.c_str()));
    ASSERT_TRUE(Plug(stays.c_str()));
    const std::string log = TempFile("reconnect.csv");
    constexpr long long kInterval = 200;
    // Enough slots for the steps below, which take a second or two.
    Reader reader({"--reconnect", "--port", gone, "--port", stays, "-n", "40", "-i", "200ms",
                   "--format", "csv", "--output", log});
    ASSERT_TRUE(reader.Started());
    ASSERT_TRUE(WaitFor([&] { return RowsOf(log, gone) >= 3; })) << reader.Err();
    ASSERT_TRUE(Unplug(gone.c_str()));
    ASSERT_TRUE(WaitFor([&] {
        return reader.Err().find("Waiting for the board to come back.") != std::string::npos;
    })) << reader.Err();
    // The other board goes on meanwhile.
    const std::size_t staying = RowsOf(log, stays);
    ASSERT_TRUE(WaitFor([&] { return RowsOf(log, stays) >= staying + 2; }));
    const std::size_t before = RowsOf(log, gone);
    ASSERT_TRUE(Plug(gone.c_str()));
    ASSERT_TRUE(WaitFor([&] { return RowsOf(log, gone) >= before + 3; })) << reader.Err();
    EXPECT_EQ(reader.Finish(), 0u);
    Unplug(gone.c_str());
    Unplug(stays.c_str());

    EXPECT_EQ(reader.Out(), "");
    const std::string err = reader.Err();
    const std::string away = "ykt7410-read: ";
    EXPECT_EQ(err.substr(0, away.size()), away) << err;
    EXPECT_NE(err.find(" Waiting for the board to come back.\nykt7410-read: the board answers on " +
                       gone + " again.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;

    const auto lines = Lines(FileText(log));
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[0], "time,code,voltage,celsius,fahrenheit,port");
    std::vector<long long> slotsOf[2];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), kTimeLength + kRowCodes.size() + 5) << lines[i];
        const std::string port = lines[i].substr(kTimeLength + kRowCodes.size());
        ASSERT_TRUE(port == gone || port == stays) << lines[i];
        EXPECT_EQ(lines[i].substr(kTimeLength, kRowCodes.size()), kRowCodes);
        slotsOf[port == gone ? 0 : 1].push_back(RowMilliseconds(lines[i]));
    }
    // Every row of both boards on one grid; the board that went misses one
    // stretch of slots, and the other at most the slot its reading waited
    // out (one reply deadline, 1 s).
    const long long first = slotsOf[0].front();
    for (int board = 0; board < 2; ++board) {
        std::size_t gaps = 0;
        for (std::size_t i = 0; i < slotsOf[board].size(); ++i) {
            const long long at = slotsOf[board][i];
            const long long slots = (at - first + kInterval / 2) / kInterval;
            EXPECT_LT(std::llabs(at - first - slots * kInterval), 60) << board << ": " << at;
            if (i == 0) continue;
            const long long gap = at - slotsOf[board][i - 1];
            if (gap > kInterval * 3 / 2) ++gaps;
            if (board == 1) {
                EXPECT_LE(gap, 1000 + 2 * kInterval) << at;
            }
        }
        if (board == 0) {
            EXPECT_EQ(gaps, 1u);
        } else {
            EXPECT_LE(gaps, 1u);
        }
    }
    DeleteFileA(log.c_str());
}

// The ports the system lists are its USB serial devices (the prefix's
// device registry, seeded here as the discovery tests do).
class SeededPorts {
  public:
    explicit SeededPorts(const std::vector<std::string>& ports) : count_(ports.size()) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            HKEY instance = nullptr;
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, Key(i).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &instance, nullptr) != ERROR_SUCCESS)
                continue;
            HKEY parameters = nullptr;
            Set(instance, "ClassGUID", "{4d36e978-e325-11ce-bfc1-08002be10318}");
            Set(instance, "Class", "Ports");
            if (RegCreateKeyExA(instance, "Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &parameters, nullptr) == ERROR_SUCCESS) {
                seeded_ += Set(parameters, "PortName", ports[i]) ? 1 : 0;
                RegCloseKey(parameters);
            }
            RegCloseKey(instance);
        }
    }
    ~SeededPorts() {
        for (std::size_t i = 0; i < count_; ++i)
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, Key(i).substr(0, Key(i).rfind('\\')).c_str());
    }
    bool Seeded() const { return seeded_ == count_; }

  private:
    static std::string Key(std::size_t i) {
        return "System\\CurrentControlSet\\Enum\\USB\\VID_F2F2&PID_" + std::to_string(1000 + i) +
               "\\SN" + std::to_string(i + 1);
    }
    static bool Set(HKEY key, const char* name, const std::string& value) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    }
    std::size_t count_;
    std::size_t seeded_ = 0;
};

TEST(WineReconnect, AllFindsTheTwoBoardsAmongThePorts) {
    ASSERT_TRUE(Plug(wine_ports::kReplugged2));
    const SeededPorts ports({wine_ports::kNotSerial, wine_ports::kBoard, wine_ports::kMissing,
                             wine_ports::kHeldPort, wine_ports::kReplugged2});
    ASSERT_TRUE(ports.Seeded());
    Reader reader({"--all", "-n", "2", "-i", "100ms", "--format", "csv"});
    EXPECT_EQ(reader.Finish(), 0u) << reader.Err();
    Unplug(wine_ports::kReplugged2);
    EXPECT_EQ(reader.Err(), "");
    const auto lines = Lines(reader.Out());
    ASSERT_EQ(lines.size(), 5u) << reader.Out();
    // Each slot reads both, in the order the system lists them.
    const std::string ports2[] = {wine_ports::kBoard, wine_ports::kReplugged2};
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(kTimeLength), kRowCodes + ports2[(i - 1) % 2]) << lines[i];
}

}  // namespace
