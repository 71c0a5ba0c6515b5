// The boards the reader keeps, without a run around them: ports scripted to
// go and come back, a board that answers where the test says, and what is
// probed when the ports are watched.
#include "stations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace {

class RecordingSink final : public cli::LineSink {
  public:
    std::string all;
    cli::WriteResult WriteLine(const std::string& line) override {
        all += line;
        return cli::WriteResult::Written;
    }
};

class NeverStop final : public cli::StopRequest {
  public:
    bool Requested() override { return false; }
    bool WaitUntil(cli::Schedule::Clock::time_point) override { return true; }
};

class KeptBoards : public testing::Test {
  protected:
    // A port as the system shows it; a new generation is a port that went
    // and came back.
    struct Port {
        bool present = true;
        std::uint64_t generation = 1;
    };

    // Answers on the ports in `answering`; every probe is recorded.
    class ScriptedBoard final : public Board {
      public:
        explicit ScriptedBoard(KeptBoards& test) : test_(test) {}
        Detection Detect(const PortNameList& ports) override {
            const std::string& port = ports.at(0);
            test_.probes.push_back(port);
            const bool found = test_.ports[port].present && test_.answering.count(port) != 0;
            return {found,
                    found ? port : "",
                    {{port, found ? ProbeOutcome::Found : ProbeOutcome::NoAnswer,
                      PortOpenError::None}}};
        }
        Conversion Convert() override { return {true, {0x63, 0x0A}}; }
        void Release() override { ++test_.released; }

      private:
        KeptBoards& test_;
    };

    static PortNameList Discover() { return discovered; }

    cli::Stations& Keep(cli::Options options) {
        options.reconnect = true;
        options_ = options;
        context_.identify = [this](const std::string& name) {
            const Port& port = ports[name];
            return cli::PortIdentity{port.present, name, port.generation, 0};
        };
        context_.newBoard = [this] { return std::make_unique<ScriptedBoard>(*this); };
        stations_.emplace(options_, context_);
        return *stations_;
    }

    void Go(const std::string& port) { ports[port].present = false; }
    void ComeBack(const std::string& port) {
        ports[port].present = true;
        ++ports[port].generation;
    }
    std::size_t ProbesOf(const std::string& port) const {
        return static_cast<std::size_t>(std::count(probes.begin(), probes.end(), port));
    }

    // Names with a slash: both systems open and show them as they are.
    static constexpr const char* kFirst = "./kept-a";
    static constexpr const char* kSecond = "./kept-b";
    static inline PortNameList discovered;
    std::map<std::string, Port> ports;
    std::set<std::string> answering;
    std::vector<std::string> probes;
    int released = 0;
    ScriptedBoard board_{*this};
    RecordingSink out_, err;
    NeverStop stop_;
    cli::RunContext context_{board_, out_, err, stop_, Discover};

  private:
    cli::Options options_;
    std::optional<cli::Stations> stations_;
};

TEST_F(KeptBoards, ABoardLostIsFoundAgainOnlyWhenItsPortComesBack) {
    answering = {kFirst};
    cli::Options options;
    options.ports = {kFirst};
    cli::Stations& stations = Keep(options);
    ASSERT_TRUE(stations.Find());
    ASSERT_EQ(stations.All().size(), 1u);
    cli::Station& station = stations.All()[0];

    Go(kFirst);
    stations.Lost(station, {false, {}, TransferError::HungUp, 0});
    EXPECT_FALSE(station.up);
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(stations.Watching());
    stations.Watch();  // the port is still gone
    EXPECT_EQ(ProbesOf(kFirst), 1u);

    ComeBack(kFirst);
    stations.Watch();
    EXPECT_TRUE(station.up);
    EXPECT_EQ(station.reconnects, 1u);
    EXPECT_FALSE(stations.Watching());
    EXPECT_EQ(err.all,
              "ykt7410-read: ./kept-a was unplugged. Waiting for the board to come back.\n"
              "ykt7410-read: the board answers on ./kept-a again.\n");
    const std::vector<cli::BoardStatus> statuses = stations.Statuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(statuses[0].up);
    EXPECT_EQ(statuses[0].reconnects, 1u);
}

// A system that gives a port back as the same device (Windows' COM names)
// shows no change between two looks: the port gone when the reading failed
// is what makes its return count.
TEST_F(KeptBoards, APortGoneWhenTheReadingFailedCountsAsBackAtOnce) {
    answering = {kFirst};
    cli::Options options;
    options.ports = {kFirst};
    cli::Stations& stations = Keep(options);
    ASSERT_TRUE(stations.Find());
    cli::Station& station = stations.All()[0];

    Go(kFirst);
    stations.Lost(station, {false, {}, TransferError::HungUp, 0});
    ports[kFirst].present = true;  // back before the next look, unchanged
    stations.Watch();
    EXPECT_TRUE(station.up);
    EXPECT_EQ(ProbesOf(kFirst), 2u);

    // A board that falls silent on a port that stays is not probed again.
    stations.Lost(station, {false, {}, TransferError::TimedOut, 0});
    stations.Watch();
    EXPECT_FALSE(station.up);
    EXPECT_EQ(ProbesOf(kFirst), 2u);
}

TEST_F(KeptBoards, APortNewToTheSearchJoinsWithABoardOfItsOwn) {
    answering = {kFirst, kSecond};
    discovered = {kFirst};
    cli::Options options;
    options.all = true;
    cli::Stations& stations = Keep(options);
    ASSERT_TRUE(stations.Find());
    ASSERT_EQ(stations.All().size(), 1u);

    discovered = {kFirst, kSecond};
    stations.Watch();
    ASSERT_EQ(stations.All().size(), 2u);
    EXPECT_EQ(stations.All()[1].port, kSecond);
    EXPECT_NE(stations.All()[1].board, stations.All()[0].board);
    EXPECT_TRUE(stations.All()[1].up);
    EXPECT_EQ(stations.All()[1].reconnects, 0u);
    EXPECT_EQ(err.all, "ykt7410-read: the board answers on ./kept-b.\n");
    // The board already kept is not probed again.
    EXPECT_EQ(ProbesOf(kFirst), 1u);
}

TEST_F(KeptBoards, APortThatDidNotAnswerIsProbedAgainOnlyAfterItWentAndCameBack) {
    answering = {kFirst};
    discovered = {kFirst, kSecond};
    cli::Options options;
    options.all = true;
    cli::Stations& stations = Keep(options);
    ASSERT_TRUE(stations.Find());
    ASSERT_EQ(ProbesOf(kSecond), 1u);

    answering.insert(kSecond);  // answers now, but its port has not changed
    stations.Watch();
    EXPECT_EQ(ProbesOf(kSecond), 1u);
    Go(kSecond);
    stations.Watch();
    EXPECT_EQ(ProbesOf(kSecond), 1u);
    ComeBack(kSecond);
    stations.Watch();
    EXPECT_EQ(ProbesOf(kSecond), 2u);
    ASSERT_EQ(stations.All().size(), 2u);
    EXPECT_EQ(stations.All()[1].port, kSecond);
}

// Names found that no line or label could carry (not UTF-8, a line feed):
// such a port is left alone and said once, however often the search sees
// it; such a stable name or serial number is left out, and the port read
// under its own name.
TEST_F(KeptBoards, NamesTheLinesCannotCarryAreLeftOut) {
    const std::string notUtf8 = "./kept-\xff";
    const std::string lineFeed = "./kept\nc";
    answering = {notUtf8, lineFeed, kFirst, kSecond};
    context_.stableName = [](const std::string& port) -> std::string {
        if (port == kFirst) return "/dev/serial/by-id/usb-\xff";
        if (port == kSecond) return "/dev/serial/by-id/usb-B";
        return {};
    };
    context_.usbSerial = [](const std::string& port) -> std::string {
        return port == kFirst ? "\x01" : "B-1";
    };
    const std::string skipped =
        "ykt7410-read: skipping the port ./kept-\\xFF: its name is not UTF-8, which the lines "
        "and metrics cannot carry.\n"
        "ykt7410-read: skipping the port ./kept\\x0Ac: its name holds a control character, which "
        "the lines and metrics cannot carry.\n";
    const std::string firstStable =
        "ykt7410-read: the stable name /dev/serial/by-id/usb-\\xFF is not UTF-8, which the lines "
        "and metrics cannot carry: they name the port ./kept-a.\n";

    cli::Options options;
    options.all = true;
    discovered = {notUtf8, kFirst, lineFeed, kSecond};
    cli::Stations& stations = Keep(options);
    ASSERT_TRUE(stations.Find());
    const std::vector<cli::BoardStatus> statuses = stations.Statuses();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].port, kFirst);
    EXPECT_EQ(statuses[0].serial, "");
    EXPECT_EQ(statuses[1].port, "/dev/serial/by-id/usb-B");
    EXPECT_EQ(statuses[1].serial, "B-1");
    EXPECT_EQ(err.all, skipped + firstStable);
    stations.Watch();
    stations.Watch();
    EXPECT_EQ(err.all, skipped + firstStable);
    EXPECT_EQ(probes, (std::vector<std::string>{kFirst, kSecond}));

    // The first board of the search is the first port it may read.
    probes.clear();
    err.all.clear();
    options.all = false;
    discovered = {notUtf8, kFirst};
    cli::Stations& first = Keep(options);
    ASSERT_TRUE(first.Find());
    ASSERT_EQ(first.All().size(), 1u);
    EXPECT_EQ(first.All()[0].label, kFirst);
    EXPECT_EQ(probes, std::vector<std::string>{kFirst});
}

}  // namespace
