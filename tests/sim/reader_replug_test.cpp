// The reader on the simulated board's stable name (--link): it reads on
// through the board's unplug and return, and through a plug on a new
// terminal, as it does through a /dev/serial/by-id name.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "program.h"

namespace {

using test_programs::Program;
using test_programs::TempFolder;

// The next `count` csv rows of the reader, each from the port `port`.
::testing::AssertionResult RowsFrom(Program& reader, int count, const std::string& port) {
    for (int i = 0; i < count; ++i) {
        const auto line = reader.Line();
        if (!line) return ::testing::AssertionFailure() << "no row " << i << "; " << reader.Err();
        if (!line->ends_with(",0x0A63,0.9997,-0.0712,31.8718," + port))
            return ::testing::AssertionFailure() << "row " << *line;
    }
    return ::testing::AssertionSuccess();
}

TEST(ReaderOnTheBoardsLink, ReadsOnThroughReplugs) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string link = folder.path + "/usb-YKT_EVB-if00";
    Program board({"--link", link, "--fixed-sample", "0x0A63"});
    ASSERT_TRUE(board.Started());
    ASSERT_EQ(board.Line(), link);
    Program reader({"--port", link, "--reconnect", "-n", "0", "-i", "100ms", "--format", "csv"},
                   YKT_READ_PATH);
    ASSERT_TRUE(reader.Started());
    ASSERT_EQ(reader.Line(), "time,code,voltage,celsius,fahrenheit,port");
    ASSERT_TRUE(RowsFrom(reader, 2, link));

    const std::string lost =
        "ykt7410-read: " + link + " was unplugged. Waiting for the board to come back.\n";
    const std::string back = "ykt7410-read: the board answers on " + link + " again.\n";
    // Unplugged, and plugged back in once the reader has seen it go.
    kill(board.Pid(), SIGUSR1);
    ASSERT_TRUE(reader.WaitForErr(lost)) << reader.Err();
    kill(board.Pid(), SIGUSR2);
    ASSERT_EQ(board.Line(), link);
    ASSERT_TRUE(reader.WaitForErr(back)) << reader.Err();
    ASSERT_TRUE(RowsFrom(reader, 2, link));
    // Plugged in on a new terminal at once: the name never goes away.
    kill(board.Pid(), SIGUSR2);
    ASSERT_EQ(board.Line(), link);
    ASSERT_TRUE(reader.WaitForErr(back, 2)) << reader.Err();
    ASSERT_TRUE(RowsFrom(reader, 2, link));

    kill(reader.Pid(), SIGTERM);
    EXPECT_TRUE(test_programs::ExitedWith(reader.WaitForExit(Program::kGenerous), 0));
    EXPECT_EQ(reader.Err(), lost + back + lost + back);
}

}  // namespace
