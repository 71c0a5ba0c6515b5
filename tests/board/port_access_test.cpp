// Detection as a normal user meets it: a port the user may not open and a
// port that another program holds. Run as root, the test serves a simulated
// board on a pseudo-terminal, sets who may open it, and runs detection in a
// program that runs as the unprivileged user nobody.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <ostream>
#include <string>

#include "board_sim.h"
#include "run_as_nobody.h"

namespace {

struct AccessCase {
    const char* label;
    mode_t mode;        // the slave's permissions
    bool heldByUs;      // this process holds the slave open with TIOCEXCL
    const char* probe;  // what detection reports for the port
    int exitCode;       // 0: the board was found
    friend void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.label; }
};

class PortAccess : public testing::TestWithParam<AccessCase> {};

TEST_P(PortAccess, DetectionAsAnUnprivilegedUserReportsWhyAPortFailed) {
    unprivileged::Account nobody;
    const std::string why = unprivileged::WhyNotAvailable(&nobody);
    if (!why.empty()) GTEST_SKIP() << why;

    const AccessCase& c = GetParam();
    auto line = sim::PseudoTerminal::Open();
    ASSERT_TRUE(line);
    const std::string slave = line->SlavePath();
    // The board answers on every port: only access decides what detection sees.
    sim::SimulatedBoard board(line->ReleaseMaster());
    board.Start();
    ASSERT_EQ(chmod(slave.c_str(), c.mode), 0);
    int holder = -1;
    if (c.heldByUs) {
        holder = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
    }

    const auto run = unprivileged::RunAs(nobody, YKT_DETECT_CHILD, {slave});

    if (holder >= 0) close(holder);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.output, slave + " " + c.probe + "\n");
    EXPECT_EQ(run.exitCode, c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortAccess,
    testing::Values(AccessCase{"RootOwned", 0600, false, "OpenFailed AccessDenied", 1},
                    AccessCase{"HeldByAnotherProgram", 0666, true, "OpenFailed Busy", 1},
                    AccessCase{"OpenToAll", 0666, false, "Found None", 0}),
    [](const testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.label); });

}  // namespace
