// The window program's start (program_start.h) against a system that only
// records: what the command line ends at once, what a start makes and asks
// of its window in which order, and how an exception ends it.
#include "program_start.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "evkora232.h"
#include "serial_board.h"

namespace {

// What the start asked of the system and its window, in order: "say",
// "make", "limits", "show", "open PATH", "loop", "gone" (the window
// destroyed), "exception TEXT". The call named in `failAt` throws instead.
struct Record {
    std::vector<std::string> log;
    std::string failAt;
    std::string out, err;
    // What the window was made with.
    bool onSerialBoard = false;
    std::optional<PortNameList> portsNamed;  // none: the system's serial ports
    bool systemPorts = false;
    Limits limits;

    void Note(const std::string& call) {
        log.push_back(call);
        if (call == failAt || call.rfind(failAt + " ", 0) == 0) throw std::runtime_error(call);
    }
};

class RecordingWindow final : public form1::ProgramWindow {
  public:
    RecordingWindow(Record& record, std::shared_ptr<Board> board)
        : record_(record), board_(std::move(board)) {}
    ~RecordingWindow() override { record_.log.push_back("gone"); }

    void SetLimitsAtStart(const Limits& limits) override {
        record_.limits = limits;
        record_.Note("limits");
    }
    void Show() override { record_.Note("show"); }
    void OpenLogAtStart(std::vector<std::string> paths) override {
        std::string opened = "open";
        for (const std::string& path : paths) opened += " " + path;
        record_.Note(opened);
    }
    int RunLoop() override {
        record_.Note("loop");
        return 5;
    }

  private:
    Record& record_;
    // Held as a window's worker holds it, and let go with the window.
    std::shared_ptr<Board> board_;
};

class RecordingSystem final : public form1::ProgramSystem {
  public:
    explicit RecordingSystem(Record& record) : record_(record) {}

    void Say(const std::string& out, const std::string& err) override {
        record_.out = out;
        record_.err = err;
        record_.log.push_back("say");
    }
    void ShowException(const std::string& text) override {
        record_.log.push_back("exception " + text);
    }
    std::unique_ptr<form1::ProgramWindow> MakeWindow(std::shared_ptr<Board> board,
                                                     Form1Behaviour::PortSource ports) override {
        record_.onSerialBoard = dynamic_cast<SerialBoard*>(board.get()) != nullptr;
        const auto listed = ports.target<PortNameList (*)()>();
        record_.systemPorts = listed != nullptr && *listed == &ListComPorts;
        // Asked only where no system's port would be listed.
        if (!record_.systemPorts) record_.portsNamed = ports();
        record_.Note("make");
        return std::make_unique<RecordingWindow>(record_, std::move(board));
    }

  private:
    Record& record_;
};

struct EndsAtOnce {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of what reaches each stream
    std::string err;
};
void PrintTo(const EndsAtOnce& row, std::ostream* out) { *out << row.name; }

const EndsAtOnce kEndsAtOnce[] = {
    {"Help", {"--help"}, 0, "--port PORT", ""},
    {"UnknownOption", {"--bogus"}, 2, "", "--help' for the options"},
    {"RefusedLimit", {"--high", "25,0"}, 2, "", "'25,0' is not a temperature"},
};

class ProgramEndsAtOnce : public testing::TestWithParam<EndsAtOnce> {};

TEST_P(ProgramEndsAtOnce, SaysItsTextWithItsStatusAndMakesNoWindow) {
    const EndsAtOnce& row = GetParam();
    Record record;
    RecordingSystem system(record);
    EXPECT_EQ(form1::RunWindowProgram(row.args, system), row.status);
    EXPECT_EQ(record.log, std::vector<std::string>{"say"});
    for (const auto& [said, part] : {std::pair{record.out, row.out}, {record.err, row.err}}) {
        if (part.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(part), std::string::npos) << said;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramEndsAtOnce, testing::ValuesIn(kEndsAtOnce),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramStart, MakesTheWindowWithWhatTheCommandLineNames) {
    Record record;
    RecordingSystem system(record);
    EXPECT_EQ(form1::RunWindowProgram({"--port", "COM7", "--high", "30", "a.csv"}, system), 5);
    EXPECT_EQ(record.log,
              (std::vector<std::string>{"make", "limits", "show", "open a.csv", "loop", "gone"}));
    EXPECT_TRUE(record.onSerialBoard);
    EXPECT_EQ(record.portsNamed, PortNameList{"COM7"});
    EXPECT_EQ(record.limits.high, ParseCelsius4("30"));
    EXPECT_FALSE(record.limits.low);
}

TEST(ProgramStart, SearchesTheSystemsPortsAndOpensTheLogsAsOne) {
    Record record;
    RecordingSystem system(record);
    form1::WindowCommandLine line;
    line.files = {"b.csv", "a.jsonl", "c.csv"};
    EXPECT_EQ(form1::RunWindow(line, system), 5);
    EXPECT_TRUE(record.systemPorts);
    EXPECT_EQ(record.log, (std::vector<std::string>{"make", "limits", "show",
                                                    "open b.csv a.jsonl c.csv", "loop", "gone"}));
}

// Wherever the start throws, the window made goes first, then the exception
// is shown, and the program ends with 1.
TEST(ProgramStart, AnExceptionIsShownAndEndsWithOne) {
    struct Row {
        const char* failAt;
        std::vector<std::string> log;
    };
    const Row rows[] = {
        {"make", {"make", "exception make"}},
        {"open", {"make", "limits", "show", "open a.csv", "gone", "exception open a.csv"}},
        {"loop", {"make", "limits", "show", "open a.csv", "loop", "gone", "exception loop"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failAt);
        Record record;
        record.failAt = row.failAt;
        RecordingSystem system(record);
        form1::WindowCommandLine line;
        line.files = {"a.csv"};
        EXPECT_EQ(form1::RunWindow(line, system), 1);
        EXPECT_EQ(record.log, row.log);
    }
}

}  // namespace
