// The simulated board's temperature profile: what --profile accepts and the
// temperature it gives between and beyond its points.
#include "profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct ParseCase {
    const char* text;
    bool valid;
};

TEST(SimProfile, AcceptsRisingSecondsWithTheirTemperatures) {
    for (const ParseCase& c : {ParseCase{"0:24,60:30,120:24", true},
                               {"0:-40.5", true},
                               {"0:24,60:30.25,3600:-1e1", true},
                               {"", false},
                               {"0:24,", false},
                               {"0:24,0:30", false},
                               {"60:24,30:30", false},
                               {"-1:24", false},
                               {"0=24", false},
                               {"0:24 ,60:30", false},
                               {"0:24°C", false}}) {
        EXPECT_EQ(sim::ParseProfile(c.text).has_value(), c.valid) << c.text;
    }
}

struct AtCase {
    double seconds, celsius;
};

TEST(SimProfile, LinearBetweenPointsAndHeldBeyond) {
    const sim::Profile profile = *sim::ParseProfile("10:24,70:30,130:24");
    for (const AtCase& c :
         {AtCase{0, 24}, {10, 24}, {40, 27}, {70, 30}, {100, 27}, {130, 24}, {1000, 24}}) {
        EXPECT_DOUBLE_EQ(sim::ProfileCelsius(profile, c.seconds), c.celsius) << c.seconds;
    }
}

}  // namespace
