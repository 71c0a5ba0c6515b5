// What the tests ask a real Prometheus server and how they read its answers,
// on Linux and under Wine alike: its configuration, instant queries, waiting
// for a result, and the values in one. How the server is started and how a
// GET reaches it are each side's own.
#pragma once

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace prometheus_queries {

inline std::string UrlEncoded(const std::string& text) {
    std::string encoded;
    char hex[4];
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            encoded += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

// The configuration that scrapes readers on 127.0.0.1 at the given ports,
// and evaluates the rules of `rules` (a file; none when empty) as often.
inline std::string Configuration(const std::vector<int>& targets, const std::string& interval,
                                 const std::string& timeout, const std::string& rules = "") {
    std::string list;
    for (int target : targets)
        list +=
            std::string(list.empty() ? "" : ", ") + "'127.0.0.1:" + std::to_string(target) + "'";
    const std::string evaluated = rules.empty() ? ""
                                                : "\n  evaluation_interval: " + interval +
                                                      "\nrule_files:\n  - '" + rules + "'";
    return "global:\n  scrape_interval: " + interval + "\n  scrape_timeout: " + timeout +
           evaluated +
           "\nscrape_configs:\n  - job_name: ykt7410\n    static_configs:\n"
           "      - targets: [" +
           list + "]\n";
}

// Instant queries through `get`, which answers a GET of a path on the
// server with the answer's body ("" when there was none).
class Queries {
  public:
    using Getter = std::function<std::string(const std::string& path)>;
    explicit Queries(Getter get) : get_(std::move(get)) {}

    // The instant query's result vector; null when the query failed.
    nlohmann::json Query(const std::string& query) {
        const auto answer =
            nlohmann::json::parse(get_("/api/v1/query?query=" + UrlEncoded(query)), nullptr, false);
        if (answer.is_discarded() || answer.value("status", "") != "success") return nullptr;
        return answer["data"]["result"];
    }
    // Waits until `holds` is true of the query's result; how long it took.
    std::optional<std::chrono::milliseconds> WaitFor(
        const std::string& query, const std::function<bool(const nlohmann::json&)>& holds,
        std::chrono::seconds patience = std::chrono::seconds(40)) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < start + patience) {
            const nlohmann::json result = Query(query);
            if (result.is_array() && holds(result))
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }

  private:
    Getter get_;
};

// The value of an instant query's only sample; "" unless there is one.
inline std::string OnlyValue(const nlohmann::json& result) {
    return result.size() == 1 ? result[0]["value"][1].get<std::string>() : "";
}

// The value of `metric` among an instant query's series; "" when it is not
// there.
inline std::string ValueOf(const nlohmann::json& result, const std::string& metric) {
    if (!result.is_array()) return "";
    for (const auto& series : result)
        if (series["metric"].value("__name__", "") == metric)
            return series["value"][1].get<std::string>();
    return "";
}

}  // namespace prometheus_queries
