// SerialBoard, the board the programs use, over pseudo-terminals served by
// the simulated board: what a detection reports, a conversion's Sample and
// the kind of a failed one, and that the board's port is let go.
#include "serial_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>

#include "board_sim.h"

namespace {

// True when another program could take the port now, i.e. it is not held.
bool PortIsFree(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// One simulated board on a pseudo-terminal of its own.
struct ServedBoard {
    explicit ServedBoard(sim::BoardOptions options) : line(sim::PseudoTerminal::Open()) {
        if (!line) return;
        path = line->SlavePath();
        board.emplace(line->ReleaseMaster(), options);
        board->Start();
    }
    std::optional<sim::PseudoTerminal> line;
    std::string path;
    std::optional<sim::SimulatedBoard> board;
};

class SerialBoardTest : public testing::Test {
  protected:
    void TearDown() override { board.Release(); }
    SerialBoard board;
};

TEST_F(SerialBoardTest, DetectReportsEveryProbeAndTheBoardsPort) {
    sim::BoardOptions quiet;
    quiet.silent = true;
    ServedBoard silent(quiet);
    ServedBoard answering({});
    ASSERT_TRUE(silent.line && answering.line);

    const Detection detection = board.Detect({"ttyNoSuchBoard7", silent.path, answering.path});

    EXPECT_TRUE(detection.found);
    EXPECT_EQ(detection.port, answering.path);
    ASSERT_EQ(detection.probes.size(), 3u);
    EXPECT_EQ(detection.probes[0].outcome, ProbeOutcome::OpenFailed);
    EXPECT_EQ(detection.probes[0].openError, PortOpenError::NotFound);
    EXPECT_EQ(detection.probes[1].outcome, ProbeOutcome::NoAnswer);
    EXPECT_EQ(detection.probes[2].outcome, ProbeOutcome::Found);
    EXPECT_FALSE(PortIsFree(answering.path));

    board.Release();
    EXPECT_TRUE(PortIsFree(answering.path));
}

TEST_F(SerialBoardTest, NoBoardLeavesNoPortOpenAndNoPort) {
    sim::BoardOptions notTheBoard;
    notTheBoard.identifyReply = {0x68, 0x00};
    ServedBoard other(notTheBoard);
    ASSERT_TRUE(other.line);

    const Detection detection = board.Detect({other.path});

    EXPECT_FALSE(detection.found);
    EXPECT_TRUE(detection.port.empty());
    ASSERT_EQ(detection.probes.size(), 1u);
    EXPECT_EQ(detection.probes[0].outcome, ProbeOutcome::NoAnswer);
    EXPECT_TRUE(PortIsFree(other.path));
    EXPECT_FALSE(board.Convert().ok);
}

TEST_F(SerialBoardTest, ConvertGivesTheSampleThenSaysWhyItFailed) {
    sim::BoardOptions twoReadings;
    twoReadings.fixedSample = std::array<std::uint8_t, 2>{0x63, 0x0A};
    twoReadings.muteAfterReplies = 2;  // Identify and one reading
    ServedBoard served(twoReadings);
    ASSERT_TRUE(served.line);
    ASSERT_TRUE(board.Detect({served.path}).found);

    const Conversion first = board.Convert();
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.sample, (std::array<std::uint8_t, 2>{0x63, 0x0A}));
    EXPECT_EQ(first.error, TransferError::None);

    const Conversion second = board.Convert();
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.error, TransferError::TimedOut);
}

TEST_F(SerialBoardTest, ASecondDetectionLetsTheFirstBoardsPortGo) {
    ServedBoard first({});
    ServedBoard second({});
    ASSERT_TRUE(first.line && second.line);
    ASSERT_TRUE(board.Detect({first.path}).found);

    const Detection again = board.Detect({second.path});

    EXPECT_TRUE(again.found);
    EXPECT_TRUE(PortIsFree(first.path));
    EXPECT_FALSE(PortIsFree(second.path));
}

}  // namespace
