// A temperature profile for the simulated board: points of (seconds since
// the board started, °C), followed linearly between them and held after the
// last, as "0:24,60:30,120:24" on the command line.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace sim {

struct ProfilePoint {
    double seconds;
    double celsius;
};
using Profile = std::vector<ProfilePoint>;

// No value unless every point is "seconds:celsius" in plain decimals and the
// seconds rise from one point to the next.
std::optional<Profile> ParseProfile(std::string_view text);

// The temperature at `seconds`: the first point's before it, the last's after.
double ProfileCelsius(const Profile& profile, double seconds);

}  // namespace sim
