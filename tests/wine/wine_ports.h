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
// Simulated boards for the window's tests, reached through the null-modem
// cable: every conversion gives the bytes 0x63 0x0A. The second one answers
// Identify and two conversions, then stays silent.
inline constexpr char kWindowBoard[] = "COM5";
inline constexpr char kWindowBoardMuted[] = "COM6";
// A port backed by a plain file: Wine refuses a second open of it while one
// is held without sharing, as Windows refuses a COM port that another program
// holds. (Wine applies no such check to a device node such as a terminal.)
inline constexpr char kHeldPort[] = "COM8";
// A simulated board that hangs up when the first frame reaches it; one test
// uses it, once per run of the suite.
inline constexpr char kHangsUp[] = "COM9";
// A simulated board that never answers: detection waits its whole reply
// deadline there. A port list may name it several times over.
inline constexpr char kSilent[] = "COM1";
// Ports whose boards a test plugs in and unplugs (tests/wine/replug.sh).
inline constexpr char kReplugged[] = "COM11";
inline constexpr char kReplugged2[] = "COM12";
// A name no device has. (Under Wine a configured port whose device file is
// missing still opens, and then refuses its settings.)
inline constexpr char kMissing[] = "COM250";
// A device that opens but is no serial line (/dev/null).
inline constexpr char kNotSerial[] = "COM7";

// Simulated boards for the --serve tests, each giving the Sample 0x0A34. The
// second is a port like the two above: its test plugs its board in,
// unplugs it and plugs it back (tests/wine/replug.sh).
inline constexpr const char* kServed[] = {"COM13", "COM14", "COM15"};

}  // namespace wine_ports
