// ykt7410-read.exe as a user runs it, under Wine on the COM ports of
// wine_ports.h: its standard output and error in pipes (UTF-8 there), the
// exit status, a board that falls silent, ports it cannot use, and a reader
// of its output that goes away.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_end.h"
#include "output_lines.h"
#include "reader_process.h"
#include "win32_text.h"
#include "wine_ports.h"

namespace {

// The window's texts for the Sample 0x0A34 of the board on COM4.
const std::string kRowEnd = std::string(",0x0A34,0.9821,-4.5895,23.7389,") + wine_ports::kBoard;
constexpr std::size_t kTimeLength = 29;  // 2026-12-15T12:20:01.518+00:00

TEST(WineReader, ReadsTheBoardOnAGivenPort) {
    Reader reader({"--port", wine_ports::kBoard, "-n", "2", "-i", "50ms", "--format", "csv"});
    ASSERT_TRUE(reader.Started());
    EXPECT_EQ(reader.Finish(), 0u) << reader.Err();
    const auto lines = Lines(reader.Out());
    ASSERT_EQ(lines.size(), 3u) << reader.Out();
    EXPECT_EQ(lines[0], "time,code,voltage,celsius,fahrenheit,port");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), kTimeLength + kRowEnd.size()) << lines[i];
        EXPECT_EQ(lines[i].substr(kTimeLength), kRowEnd);
        EXPECT_EQ(lines[i][10], 'T');
    }
    EXPECT_EQ(reader.Err(), "");
}

TEST(WineReader, TheDegreeSignGoesIntoAPipeAsUtf8) {
    Reader reader({"--port", wine_ports::kBoard});
    EXPECT_EQ(reader.Finish(), 0u) << reader.Err();
    EXPECT_NE(reader.Out().find("0x0A34  0.9821 V    -4.5895\xC2\xB0"
                                "C    23.7389\xC2\xB0"
                                "F\n"),
              std::string::npos)
        << reader.Out();
}

TEST(WineReader, TheBoardFallingSilentMidRun) {
    // The test plays the board at the far end of the null-modem cable: it
    // answers Identify and two conversions, then stays silent.
    BoardEnd board(wine_ports::kBoardEnd);
    ASSERT_TRUE(board.IsOpen());
    std::atomic<bool> done{false};
    std::thread playing([&] {
        using namespace std::chrono_literals;
        if (board.Read(5, 30s).size() != 5 || !board.Write({0x00, 0x68})) return;
        for (int i = 0; i < 2; ++i) {
            if (board.Read(6, 30s).size() != 6 || !board.Write({0x63, 0x0A})) return;
        }
        while (!done) board.ReadSome();
    });
    Reader reader({"--port", wine_ports::kHostEnd, "-n", "5", "-i", "20ms", "--format", "csv"});
    EXPECT_EQ(reader.Finish(), 1u);
    done = true;
    playing.join();
    const auto lines = Lines(reader.Out());
    ASSERT_EQ(lines.size(), 3u) << reader.Out();
    EXPECT_EQ(lines[2].substr(kTimeLength),
              std::string(",0x0A63,0.9997,-0.0712,31.8718,") + wine_ports::kHostEnd);
    EXPECT_EQ(reader.Err(),
              std::string("ykt7410-read: the reading failed; make sure the USB cable is "
                          "connected.\nThe board on ") +
                  wine_ports::kHostEnd + " did not answer within 1 s.\n");
}

// Wine lists no COM port by itself; the words say to name one.
constexpr char kNameThePort[] =
    "No COM port is listed by the system (Wine lists none): if the board is plugged in, name "
    "its port, as in --port COM3.\n";

TEST(WineReader, PortsItCannotUseOrFindsNone) {
    // Held without sharing, as another program would hold it.
    const HANDLE held =
        CreateFileA((std::string("\\\\.\\") + wine_ports::kHeldPort).c_str(),
                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string held_port = wine_ports::kHeldPort;
    const std::string not_serial = wine_ports::kNotSerial;
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--port", held_port},
         "",
         "ykt7410-read: no board on " + held_port + " (in use by another program).\n" + held_port +
             " is in use by another program: close the other program.\n"},
        {{"--port", not_serial},
         "",
         "ykt7410-read: no board on " + not_serial + " (not a serial port).\n"},
        {{"--list", "--port", held_port},
         held_port + "  in use by another program\n",
         held_port + " is in use by another program: close the other program.\n"},
        // A name in any script goes through the wide interface and back
        // into the pipe as UTF-8.
        {{"--port",
          "COM\xC3\xA9"
          "1"},
         "",
         "ykt7410-read: no board on COM\xC3\xA9"
         "1 (no such port).\n"},
        // No port listed, as the prefix has none.
        {{"-n", "1"},
         "",
         std::string("ykt7410-read: no board found: no serial ports present.\n") + kNameThePort},
        {{"--list"}, "", std::string("ykt7410-read: no serial ports present.\n") + kNameThePort},
    };
    for (const auto& c : cases) {
        Reader reader(c.args);
        EXPECT_EQ(reader.Finish(), 1u) << c.args.back();
        EXPECT_EQ(reader.Out(), c.out);
        EXPECT_EQ(reader.Err(), c.err);
    }
    CloseHandle(held);
}

TEST(WineReader, AClosedOutputEndsTheRunQuietly) {
    Reader reader({"--port", wine_ports::kBoard, "-n", "0", "-i", "20ms"});
    ASSERT_GE(Lines(reader.ReadLines(2)).size(), 2u);
    reader.CloseOutput();
    EXPECT_EQ(reader.Finish(), 0u);
    EXPECT_EQ(reader.Err(), "");
}

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// --output appends (one header for two runs) and --textfile puts the
// metrics in place.
TEST(WineReader, OutputAndTextfile) {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string folder =
        std::string(temp) + "ykt-wine-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    const std::string log = folder + "\\night.csv";
    for (int run = 0; run < 2; ++run) {
        Reader reader({"--port", wine_ports::kBoard, "-n", "2", "-i", "50ms", "--format", "csv",
                       "--output", log, "--textfile", folder});
        EXPECT_EQ(reader.Finish(), 0u) << reader.Err();
        EXPECT_EQ(reader.Out(), "");
        EXPECT_EQ(reader.Err(), "");
    }
    const auto lines = Lines(FileText(log));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "time,code,voltage,celsius,fahrenheit,port");
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(kTimeLength), kRowEnd);
    const std::string metrics = FileText(folder + "\\ykt7410.prom");
    EXPECT_NE(metrics.find("ykt7410_up{port=\"COM4\"} 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("ykt7410_temperature_celsius{port=\"COM4\"} -4.5895\n"),
              std::string::npos);
    DeleteFileA(log.c_str());
    DeleteFileA((folder + "\\ykt7410.prom").c_str());
    RemoveDirectoryA(folder.c_str());
}

// --on-alarm's program is the program itself, started by the reader (no
// cmd.exe between), with the event in its environment; the reader has no
// console, as the service has none. (Wine gives a console program started
// without one no console window either way, so the window is not checked.)
TEST(WineReader, AnAlarmProgramIsStartedByTheReaderItself) {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string record =
        std::string(temp) + "ykt-alarm-" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(record.c_str());
    ASSERT_TRUE(SetEnvironmentVariableA("YKT_ALARM_RECORD", record.c_str()));
    Reader reader({"--port", wine_ports::kBoard, "-n", "2", "-i", "50ms", "--low", "0",
                   "--on-alarm", YKT_ALARM_RECORDER_EXE});
    ASSERT_TRUE(reader.Started());
    const DWORD id = reader.Id();
    EXPECT_EQ(reader.Finish(), 0u) << reader.Err();
    SetEnvironmentVariableA("YKT_ALARM_RECORD", nullptr);
    EXPECT_NE(reader.Err().find("ykt7410-read: COM4: -4.5895 \xC2\xB0"
                                "C at "),
              std::string::npos)
        << reader.Err();
    EXPECT_NE(reader.Err().find(" is below the low limit 0.0000 \xC2\xB0"
                                "C\n"),
              std::string::npos)
        << reader.Err();
    EXPECT_EQ(FileText(record),
              "YKT7410_PORT=COM4\nYKT7410_EVENT=trip\nYKT7410_SIDE=below\n"
              "YKT7410_LIMIT=0.0000\nYKT7410_VALUE=-4.5895\n"
              "parent: " +
                  std::to_string(id) + "\n");
    DeleteFileA(record.c_str());
}

TEST(WineReader, UsageErrorsAndVersion) {
    Reader bad({"--vref", "1,54"});
    EXPECT_EQ(bad.Finish(), 2u);
    EXPECT_NE(bad.Err().find("--vref: '1,54' is not a plain decimal number"), std::string::npos)
        << bad.Err();
    Reader version({"--version"});
    EXPECT_EQ(version.Finish(), 0u);
    EXPECT_EQ(version.Out().rfind("ykt7410-read ", 0), 0u) << version.Out();
}

}  // namespace
