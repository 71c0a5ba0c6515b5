// The COM ports that scripts/wine-suite.sh sets up in the Wine prefix before
// the Windows tests run. Tests open only these names: Wine maps the
// machine's own serial ports to the free COM numbers, so any other name may
// be a real line.
#pragma once

namespace wine_ports {

// The two ends of a null-modem cable between pseudo-terminals: the link under
// test opens the host end, the test plays the board on the other.
inline constexpr char kHostEnd[] = "COM2";
inline constexpr char kBoardEnd[] = "COM3";

// The simulated board, answering as the evaluation board does; every
// conversion gives the bytes 0x34 0x0A.
inline constexpr char kBoard[] = "COM4";
inline constexpr unsigned char kBoardSample[] = {0x34, 0x0A};
// A simulated board that hangs up when the first frame reaches it; one test
// uses it, once per run of the suite.
inline constexpr char kHangsUp[] = "COM5";
// A name no device has. (Under Wine a configured port whose device file is
// missing still opens, and then refuses its settings.)
inline constexpr char kMissing[] = "COM250";
// A device that opens but is no serial line (/dev/null).
inline constexpr char kNotSerial[] = "COM7";

}  // namespace wine_ports
