// --on-alarm's queue, against processes of the test's own and a clock it
// moves: one program at a time per board, the events waiting in order and
// at most 16 of them, a program ended after its 10 s, every failure said.
#include "alarms.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace std::chrono_literals;
using cli::AlarmPrograms;

cli::Schedule::Clock::time_point now{};
cli::Schedule::Clock::time_point Now() { return now; }

// What the test's processes did: their events by the value each carried,
// and which of them run.
struct Processes {
    std::vector<std::string> started;  // "BOARD VALUE EVENT"
    std::map<std::string, bool> running;
    std::map<std::string, std::string> failure;  // how one ends, once ended
    std::vector<std::string> killed;
    bool refuse = false;
};

class FakeProcess final : public cli::AlarmProcess {
  public:
    FakeProcess(Processes& all, std::string name) : all_(all), name_(std::move(name)) {}
    bool Ended(std::string& failure) override {
        if (all_.running[name_]) return false;
        failure = all_.failure[name_];
        return true;
    }
    void Kill() override {
        all_.killed.push_back(name_);
        all_.running[name_] = false;
    }

  private:
    Processes& all_;
    std::string name_;
};

std::string Value(const cli::Environment& environment, const std::string& name) {
    for (const auto& [key, value] : environment)
        if (key == name) return value;
    return "?";
}

class RecordingErr final : public cli::LineSink {
  public:
    std::vector<std::string> lines;
    cli::WriteResult WriteLine(const std::string& line) override {
        lines.push_back(line);
        return cli::WriteResult::Written;
    }
};

class AlarmQueue : public testing::Test {
  protected:
    AlarmQueue()
        : programs_("/opt/lab/page", err, Now,
                    [this](const std::string& program, const cli::Environment& environment,
                           std::string& error) -> std::unique_ptr<cli::AlarmProcess> {
                        EXPECT_EQ(program, "/opt/lab/page");
                        if (processes.refuse) {
                            error = "No such file or directory";
                            return nullptr;
                        }
                        const std::string name = Value(environment, "YKT7410_PORT") + " " +
                                                 Value(environment, "YKT7410_VALUE") + " " +
                                                 Value(environment, "YKT7410_EVENT");
                        processes.started.push_back(name);
                        processes.running[name] = true;
                        return std::make_unique<FakeProcess>(processes, name);
                    }) {}

    static AlarmEvent Event(const std::string& board, int value,
                            AlarmChange change = AlarmChange::Trip) {
        return {board,
                {2027, 1, 2, 17, 0, 12, 303, 60},
                std::to_string(value),
                Celsius4{value * 10000},
                Celsius4{25'0000},
                LimitSide::High,
                change};
    }
    void End(const std::string& name, std::string failure = {}) {
        processes.running[name] = false;
        processes.failure[name] = std::move(failure);
    }

    Processes processes;
    RecordingErr err;
    AlarmPrograms programs_;
};

TEST_F(AlarmQueue, OneAtATimePerBoardInOrder) {
    programs_.Add(Event("A", 26));
    programs_.Add(Event("A", 24, AlarmChange::Clear));
    programs_.Add(Event("B", 30));
    EXPECT_EQ(processes.started, (std::vector<std::string>{"A 26 trip", "B 30 trip"}));
    EXPECT_TRUE(programs_.Busy());
    End("A 26 trip");
    programs_.Tend();
    EXPECT_EQ(processes.started,
              (std::vector<std::string>{"A 26 trip", "B 30 trip", "A 24 clear"}));
    End("A 24 clear");
    End("B 30 trip");
    programs_.Tend();
    EXPECT_FALSE(programs_.Busy());
    EXPECT_TRUE(err.lines.empty());
}

TEST_F(AlarmQueue, AtMostSixteenWaitAndADropIsSaid) {
    programs_.Add(Event("A", 100));
    for (int i = 0; i < 17; ++i) programs_.Add(Event("A", i));
    ASSERT_EQ(err.lines.size(), 1u);
    EXPECT_EQ(err.lines[0],
              "ykt7410-read: --on-alarm /opt/lab/page for A: 16 events wait already; the trip "
              "of the high alarm at 2027-01-02T17:00:12.303+01:00 is dropped.\n");
    for (int i = 0; i <= 16; ++i) {
        End(processes.started.back());
        programs_.Tend();
    }
    ASSERT_EQ(processes.started.size(), 17u);
    EXPECT_EQ(processes.started[16], "A 15 trip");
}

TEST_F(AlarmQueue, FailuresAndTheTimeLimitAreSaid) {
    now = {};
    programs_.Add(Event("A", 26));
    programs_.Add(Event("A", 27));
    End("A 26 trip", "ended with status 3");
    programs_.Tend();
    now += AlarmPrograms::kLongest - 1ms;
    programs_.Tend();
    EXPECT_TRUE(processes.killed.empty());
    now += 1ms;
    programs_.Tend();
    EXPECT_EQ(processes.killed, std::vector<std::string>{"A 27 trip"});
    processes.refuse = true;
    programs_.Add(Event("A", 28));
    EXPECT_EQ(err.lines, (std::vector<std::string>{
                             "ykt7410-read: --on-alarm /opt/lab/page for A: it ended with "
                             "status 3.\n",
                             "ykt7410-read: --on-alarm /opt/lab/page for A: it still ran after "
                             "10 s and was ended.\n",
                             "ykt7410-read: --on-alarm /opt/lab/page for A: cannot run it: No "
                             "such file or directory.\n"}));
    EXPECT_FALSE(programs_.Busy());
}

TEST_F(AlarmQueue, TheRunsEndEndsThemAndDropsWhatWaits) {
    programs_.Add(Event("A", 26));
    programs_.Add(Event("A", 27));
    programs_.Add(Event("A", 28));
    programs_.EndAll();
    EXPECT_EQ(processes.killed, std::vector<std::string>{"A 26 trip"});
    EXPECT_EQ(err.lines,
              (std::vector<std::string>{
                  "ykt7410-read: --on-alarm /opt/lab/page for A: it was ended, as the run is "
                  "over.\n",
                  "ykt7410-read: --on-alarm /opt/lab/page for A: 2 events waiting for it are "
                  "dropped, as the run is over.\n"}));
    EXPECT_FALSE(programs_.Busy());
}

TEST(AlarmEnvironment, CarriesTheEvent) {
    const AlarmEvent event{"COM3",
                           {2027, 1, 2, 17, 0, 12, 303, 60},
                           "19.5000",
                           Celsius4{19'5000},
                           Celsius4{20'0000},
                           LimitSide::Low,
                           AlarmChange::Clear};
    EXPECT_EQ(cli::AlarmEnvironment(event),
              (cli::Environment{{"YKT7410_PORT", "COM3"},
                                {"YKT7410_TIME", "2027-01-02T17:00:12.303+01:00"},
                                {"YKT7410_VALUE", "19.5000"},
                                {"YKT7410_LIMIT", "20.0000"},
                                {"YKT7410_SIDE", "below"},
                                {"YKT7410_EVENT", "clear"}}));
}

}  // namespace
