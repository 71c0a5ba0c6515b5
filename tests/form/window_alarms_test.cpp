// The window's limits: its command line, the Limits dialog and its
// refusals, and the look, sound and notifications of its alarms, against a
// recording face.
#include "window_alarms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "alarm_face.h"
#include "window_command_line.h"

namespace {

using form_test::FakeAlarmFace;

// The result is dereferenced unchecked, so the text must be a decimal that ParseCelsius4 accepts,
// as "20" and "25" are below.
Celsius4 C(const char* text) { return *ParseCelsius4(text); }

// ---- The command line.

struct CommandLineCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    std::vector<std::string> args;
    // Empty when the arguments are accepted; 0 when the text is expected in `out`, as for --help;
    // any other value when a usage error is expected in `err`.
    std::optional<int> exitStatus;
    // The limits as "low high hysteresis" ("-" for none), or the words the
    // usage error holds.
    std::string expected;
    // Compared only when no exit status is expected; the refused cases and Help leave it empty.
    std::vector<std::string> files;
};

// Joins the three values with single spaces, so one string comparison covers them all: no low
// limit, a high one of 25 and a hysteresis of 0.5 give "- 25.0000 0.5000".
std::string LimitsWords(const Limits& limits) {
    return (limits.low ? Celsius4Text(*limits.low) : "-") + " " +
           (limits.high ? Celsius4Text(*limits.high) : "-") + " " + Celsius4Text(limits.hysteresis);
}

// Accepted rows spell out all three values with four decimals, so a row without --hysteresis
// expects 0.5000. Refused rows hold only a piece of the message. The range rows sit exactly on the
// boundary: a low limit equal to the high one is refused, and so is a hysteresis of 1 between 20
// and 21, because it must be less than 21 - 20 = 1.
const CommandLineCase kCommandLines[] = {
    {"NothingAsToday", {}, std::nullopt, "- - 0.5000", {}},
    {"OneLogAsToday", {"log.csv"}, std::nullopt, "- - 0.5000", {"log.csv"}},
    {"LimitsThenFile",
     {"--low", "20", "--high=25.5", "--hysteresis", "0.25", "a.csv"},
     std::nullopt,
     "20.0000 25.5000 0.2500",
     {"a.csv"}},
    {"PortAndLog",
     {"--port", "COM7", "--high", "25", "a.csv"},
     std::nullopt,
     "- 25.0000 0.5000",
     {"a.csv"}},
    {"SeveralLogsAndAFolder",
     {"--low", "20", "b.csv", "a.jsonl", "logs/"},
     std::nullopt,
     "20.0000 - 0.5000",
     {"b.csv", "a.jsonl", "logs/"}},
    // Options first: after a file, what looks like an option is a file.
    {"AnOptionAfterAFileIsAFile",
     {"a.csv", "--high", "25"},
     std::nullopt,
     "- - 0.5000",
     {"a.csv", "--high", "25"}},
    {"ADashedNameAfterAFile", {"a.csv", "-b.csv"}, std::nullopt, "- - 0.5000", {"a.csv", "-b.csv"}},
    {"ADashedNameFirstWithoutDoubleDash", {"-log.csv"}, 2, "--help' for the options", {}},
    {"AnyOrderOfOptions",
     {"--high", "25", "--low", "-10.5"},
     std::nullopt,
     "-10.5000 25.0000 0.5000",
     {}},
    {"OnlyALowLimit", {"--low", "-3"}, std::nullopt, "-3.0000 - 0.5000", {}},
    {"DashedNameAfterDoubleDash",
     {"--high", "30", "--", "-log.csv", "b.csv"},
     std::nullopt,
     "- 30.0000 0.5000",
     {"-log.csv", "b.csv"}},
    {"NotADecimal", {"--high", "25,5"}, 2, "'25,5' is not a temperature such as 25 or -10.5", {}},
    {"ExponentRefused", {"--low", "2e1"}, 2, "'2e1' is not a temperature", {}},
    {"LowAtTheHigh",
     {"--low", "25", "--high", "25"},
     2,
     "ykt7410-reader: the low limit 25.0000 °C is not below the high limit 25.0000 °C.\n",
     {}},
    {"NegativeHysteresis",
     {"--high", "25", "--hysteresis", "-0.1"},
     2,
     "the hysteresis -0.1000 °C is negative",
     {}},
    {"HysteresisFillsTheRange",
     {"--low", "20", "--high", "21", "--hysteresis", "1"},
     2,
     "the hysteresis 1.0000 °C is not less than the 1.0000 °C between the limits",
     {}},
    {"UnknownOption", {"--lo", "20"}, 2, "--help' for the options", {}},
    {"LimitWithoutValue", {"--high"}, 2, "--high", {}},
    {"Help", {"--help"}, 0, "--hysteresis C", {}},
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in its
// messages in place of a dump of the struct.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class WindowCommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(WindowCommandLineTest, ReadsLimitsAndFilesOrSaysWhy) {
    const CommandLineCase& c = GetParam();
    const form1::WindowCommandLine line = form1::ParseWindowCommandLine(c.args);
    EXPECT_EQ(line.exitStatus, c.exitStatus);
    if (!c.exitStatus) {
        EXPECT_EQ(LimitsWords(line.limits), c.expected);
        EXPECT_EQ(line.files, c.files);
        // The expected port is derived from the arguments rather than kept in the table, which
        // works only while --port is the first argument of its case. PortAndLog thus expects
        // "COM7", and the other accepted cases expect no port.
        EXPECT_EQ(line.port, c.args.size() > 1 && c.args[0] == "--port"
                                 ? std::optional<std::string>(c.args[1])
                                 : std::nullopt);
        // Joining the two texts checks at once that neither stream has anything to print.
        EXPECT_EQ(line.out + line.err, "");
    } else if (*c.exitStatus == 0) {
        EXPECT_NE(line.out.find(c.expected), std::string::npos) << line.out;
        EXPECT_EQ(line.err, "");
    } else {
        EXPECT_NE(line.err.find(c.expected), std::string::npos) << line.err;
        // rfind with position 0 can match only at the start, so this asks for the program's name
        // as a prefix of the message.
        EXPECT_EQ(line.err.rfind("ykt7410-reader: ", 0), 0u) << line.err;
        EXPECT_EQ(line.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Window, WindowCommandLineTest, testing::ValuesIn(kCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The Limits dialog.

struct DialogCase {
    const char* name;
    // In the order low, high, hysteresis and sound, the texts being exactly what the user typed.
    LimitsEntry typed;
    // The words under the dialog asked again; empty: accepted.
    std::string problem;
};

// Each problem is matched as a prefix, so most rows stop once the telling words are there and a
// few give the whole sentence. An empty field is accepted, for a limit as well as for the
// hysteresis. HysteresisAtTheRange is refused because 0.5 is not less than 20.5 - 20 = 0.5.
const DialogCase kDialogs[] = {
    {"BothLimits", {"20", "25", "0.5", true}, ""},
    {"OnlyHigh", {"", "25.1234", "", false}, ""},
    {"NegativeLimits", {"-40", "-20.5", "0", false}, ""},
    {"NoLimitsAtAll", {"", "", "", false}, ""},
    {"CommaRefused",
     {"20,5", "25", "", false},
     "Low: '20,5' is not a temperature such as 25 or -10.5 (a plain decimal number of degrees "
     "Celsius with a point as separator, at most four decimals)."},
    {"FiveDecimalsRefused", {"", "25.00001", "", false}, "High: '25.00001' is not a temperature"},
    {"BlanksRefused", {" 20", "", "", false}, "Low: ' 20' is not a temperature"},
    {"WordRefused", {"", "25", "half", false}, "Hysteresis: 'half' is not a temperature"},
    {"LowAboveHigh",
     {"26", "25", "", false},
     "The low limit 26.0000 °C is not below the high limit 25.0000 °C."},
    {"LowAtHigh", {"25", "25", "", false}, "The low limit 25.0000 °C is not below"},
    {"NegativeHysteresis", {"", "25", "-0.5", false}, "The hysteresis -0.5000 °C is negative."},
    {"HysteresisAtTheRange",
     {"20", "20.5", "0.5", false},
     "The hysteresis 0.5000 °C is not less than the 0.5000 °C between the limits."},
};

void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

class LimitsDialogTest : public testing::TestWithParam<DialogCase> {};

TEST_P(LimitsDialogTest, TakesASoundEntryAndAsksAgainWithTheWordsOtherwise) {
    const DialogCase& c = GetParam();
    FakeAlarmFace face;
    WindowAlarms alarms(face, face);
    // Written with four decimals because the dialog is expected to show the limits in force in
    // that form; "18" would not compare equal to the entry it is asked with.
    const LimitsEntry before{"18.0000", "30.0000", "0.5000", false};
    alarms.SetLimits(*ReadEntry(before).limits, false);
    face.answers = {c.typed};  // then Cancel
    alarms.LimitsClick();

    // An assertion that stops the test, since the next lines index the first element.
    ASSERT_GE(face.asked.size(), 1u);
    EXPECT_EQ(face.asked[0].entry, before);
    EXPECT_EQ(face.asked[0].problem, "");
    if (c.problem.empty()) {
        ASSERT_EQ(face.asked.size(), 1u);
        EXPECT_EQ(alarms.limits().low, ReadEntry(c.typed).limits->low);
        // Both sides pass through EntryOf, so "20" typed and "20.0000" in force compare equal, and
        // an empty hysteresis compares as the value it was read as.
        EXPECT_EQ(EntryOf(alarms.limits(), alarms.SoundOn()),
                  EntryOf(*ReadEntry(c.typed).limits, c.typed.sound));
    } else {
        // Asked again with what was typed and why it is refused; the
        // cancel then keeps the limits in force.
        ASSERT_EQ(face.asked.size(), 2u);
        // The second question carries the raw text, such as "20,5", not a reformatted or emptied
        // entry, so the user can correct it.
        EXPECT_EQ(face.asked[1].entry, c.typed);
        EXPECT_EQ(face.asked[1].problem.rfind(c.problem, 0), 0u) << face.asked[1].problem;
        EXPECT_EQ(EntryOf(alarms.limits(), alarms.SoundOn()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, LimitsDialogTest, testing::ValuesIn(kDialogs),
                         [](const auto& info) { return std::string(info.param.name); });

// The first answer has its low limit of 25 above the high one of 20 and is refused; the second is
// taken within the same click.
TEST(LimitsDialog, CorrectedEntryIsTakenAndTheHistoryHearsOfIt) {
    FakeAlarmFace face;
    WindowAlarms alarms(face, face);
    std::vector<std::string> heard;
    alarms.SetLimitsObserver([&](const Limits& limits) { heard.push_back(LimitsWords(limits)); });
    face.answers = {LimitsEntry{"25", "20", "", true}, LimitsEntry{"20", "25", "", true}};
    alarms.LimitsClick();
    ASSERT_EQ(face.asked.size(), 2u);
    // With no limits set yet, the first question shows empty limits, the default hysteresis and
    // the sound off.
    EXPECT_EQ(face.asked[0].entry, (LimitsEntry{"", "", "0.5000", false}));
    // Exactly one call: the refused entry must not reach the observer.
    EXPECT_EQ(heard, std::vector<std::string>{"20.0000 25.0000 0.5000"});
    EXPECT_TRUE(alarms.SoundOn());
}

// ---- The alarms' look, sound and notifications.

Reading ReadingAt(float celsius) {
    Reading reading;
    reading.temperature = Temperature{celsius, 0.0};
    return reading;
}

struct Step {
    std::optional<float> celsius;  // none: a failed reading
    // The side whose alarm is expected to hold after this reading, not merely the side the reading
    // itself lies on.
    std::optional<LimitSide> holding;
};

TEST(WindowAlarms, LooksSoundsAndNotifiesOncePerTripAndClear) {
    FakeAlarmFace face;
    // Any time does: the events' text is made from it, and only its form is
    // checked.
    WindowAlarms alarms(face, face, [] { return std::chrono::system_clock::time_point{}; });
    // The hysteresis keeps its default, and the steps below count on it being 0.5.
    Limits limits;
    limits.low = C("20");
    limits.high = C("25");
    alarms.SetLimits(limits, true);
    EXPECT_TRUE(face.looks.empty()) << "limits alone change no look";
    EXPECT_TRUE(face.captions.empty());

    // 25.0 only reaches the high limit and trips nothing; 25.1 trips it. The failed reading leaves
    // the alarm as it is, and so does 24.6, still above 25 - 0.5 = 24.5, which makes 25.4 no new
    // trip. 18.0 ends the high alarm and trips the low one in a single reading. 20.4 keeps the low
    // alarm, and 20.5, exactly 20 + 0.5, clears it.
    const Step steps[] = {
        {22.0f, std::nullopt},           {25.0f, std::nullopt},    {25.1f, LimitSide::High},
        {std::nullopt, LimitSide::High}, {24.6f, LimitSide::High}, {25.4f, LimitSide::High},
        {18.0f, LimitSide::Low},         {20.4f, LimitSide::Low},  {20.5f, std::nullopt},
    };
    for (const Step& step : steps) {
        if (step.celsius) {
            const Reading reading = ReadingAt(*step.celsius);
            alarms.Observe("/dev/ttyACM0", &reading);
        } else {
            // A null reading stands for a failed one.
            alarms.Observe("/dev/ttyACM0", nullptr);
        }
        // The -1 in the message marks the failed reading, which has no temperature to print.
        EXPECT_EQ(alarms.Holding(), step.holding) << (step.celsius ? *step.celsius : -1.0f);
    }
    // Each change of look once, in order, with its caption.
    EXPECT_EQ(face.looks, (std::vector<std::optional<LimitSide>>{LimitSide::High, LimitSide::Low,
                                                                 std::nullopt}));
    // The reading of 18.0 moves the look straight from High to Low, so the plain caption is set
    // just once, when the low alarm clears.
    const std::string caption = form1::kWindow.caption;
    EXPECT_EQ(face.captions,
              (std::vector<std::string>{caption + " \xE2\x80\x93 above 25.0000 °C",
                                        caption + " \xE2\x80\x93 below 20.0000 °C", caption}));
    // A sound per trip; a notification per trip and per clear.
    EXPECT_EQ(face.sounds, 2);
    // 18.0 sends two of the four, the clear of the high alarm before the trip of the low one. The
    // count is asserted first because the elements are indexed below.
    ASSERT_EQ(face.sent.size(), 4u);
    EXPECT_EQ(face.sent[0].summary, "Temperature above 25.0000 °C");
    EXPECT_EQ(face.sent[1].summary, "Temperature no longer above 25.0000 °C");
    EXPECT_EQ(face.sent[2].summary, "Temperature below 20.0000 °C");
    EXPECT_EQ(face.sent[3].summary, "Temperature no longer below 20.0000 °C");
    // The prefix stops just before the time, whose text is left unchecked.
    EXPECT_EQ(face.sent[0].body.rfind("/dev/ttyACM0: 25.1000 °C at ", 0), 0u) << face.sent[0].body;
    EXPECT_NE(face.sent[0].body.find(" is above the high limit 25.0000 °C"), std::string::npos);
}

TEST(WindowAlarms, NoSoundUnlessAskedAndNewLimitsEndTheAlarmQuietly) {
    FakeAlarmFace face;
    WindowAlarms alarms(face, face);
    Limits limits;
    limits.high = C("25");
    alarms.SetLimits(limits, false);
    const Reading hot = ReadingAt(26.0f);
    alarms.Observe("COM3", &hot);
    EXPECT_EQ(face.sounds, 0);
    EXPECT_EQ(face.sent.size(), 1u);
    EXPECT_EQ(face.looks.back(), LimitSide::High);

    // Taking the limits away restores the plain look and caption at once, without waiting for
    // another reading.
    alarms.SetLimits(Limits{}, false);
    EXPECT_EQ(face.looks.back(), std::nullopt);
    EXPECT_EQ(face.captions.back(), form1::kWindow.caption);
    // The same 26 degrees that tripped before has no limit to pass now. The count staying at 1
    // also shows that ending the alarm through SetLimits sent no clear notification.
    alarms.Observe("COM3", &hot);
    EXPECT_EQ(face.sent.size(), 1u) << "without limits, no event";
}

}  // namespace
