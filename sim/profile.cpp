#include "profile.h"

#include <charconv>
#include <string>

namespace sim {

namespace {

std::optional<double> Number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Profile> ParseProfile(std::string_view text) {
    Profile profile;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view point = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (comma != std::string_view::npos && text.empty()) return std::nullopt;
        const std::size_t colon = point.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const auto seconds = Number(point.substr(0, colon));
        const auto celsius = Number(point.substr(colon + 1));
        if (!seconds || !celsius || *seconds < 0) return std::nullopt;
        if (!profile.empty() && *seconds <= profile.back().seconds) return std::nullopt;
        profile.push_back({*seconds, *celsius});
    }
    if (profile.empty()) return std::nullopt;
    return profile;
}

double ProfileCelsius(const Profile& profile, double seconds) {
    if (seconds <= profile.front().seconds) return profile.front().celsius;
    for (std::size_t i = 1; i < profile.size(); ++i) {
        const ProfilePoint& a = profile[i - 1];
        const ProfilePoint& b = profile[i];
        if (seconds <= b.seconds) {
            return a.celsius +
                   (b.celsius - a.celsius) * (seconds - a.seconds) / (b.seconds - a.seconds);
        }
    }
    return profile.back().celsius;
}

}  // namespace sim
