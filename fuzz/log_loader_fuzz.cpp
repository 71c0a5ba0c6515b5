// The History window's log loader on any bytes: read whole and a few bytes
// at a time alike; each port's pictures, statistics and view drawn; and
// the port saved as csv reads back whole, every line it wrote a reading.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "history_log.h"
#include "history_log_export.h"
#include "history_model.h"
#include "history_view.h"

namespace {

// Small records, so that the oldest readings are let go too.
constexpr std::size_t kCapacity = 256;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "log loader: %s\n", what);
    std::abort();
}

history::LoadedLog Parse(std::string_view bytes, std::size_t piece) {
    history::LogParser parser("fuzz.csv", kCapacity);
    for (std::size_t at = 0; at < bytes.size() && parser.Reading(); at += piece) {
        parser.Feed(bytes.substr(at, piece));
    }
    return parser.Finish();
}

void Draw(const history::History& history) {
    const history::TextMetrics metrics{[](const std::string& t) { return int(t.size()) * 7; }, 12};
    history::RecordView view(history::Span::Whole);
    view.AddSeries(history, "fuzz");
    const auto statistics = [&] {
        const auto [begin, end] = view.EntriesOf(0);
        const std::string text = history::StatisticsText(history::StatisticsOf(
            {{"fuzz", &history, begin, end}}, view.CurrentStretch(), history::kLogGaps));
        Check(text.find("Readings ") == 0, "the statistics name no stretch");
    };
    for (const form1::Rect area : {form1::Rect{0, 0, 1920, 1080}, form1::Rect{0, 0, 120, 60}}) {
        history::TimePlot({{&history}}, view.View(), std::nullopt, area, metrics, 60);
        while (!view.StepCounts()) {
        }
        history::CodeHistogram(*view.Counts(), area, metrics);
    }
    statistics();
    // Zoomed in, panned, a stretch selected: the view's arithmetic.
    const form1::Rect frame{40, 20, 1800, 1000};
    view.Zoom(frame, 900, history::RecordView::kZoomStep);
    view.Zoom(frame, 41, history::RecordView::kZoomStep);
    view.Key(history::PlotKey::Earlier);
    view.Press(frame, 100, true);
    view.Drag(frame, 1500);
    view.Release(frame, 1700);
    history::TimePlot({{&history}}, view.View(), view.Selection(), frame, metrics, -300);
    statistics();
    const auto [begin, end] = view.EntriesOf(0);
    Check(begin <= end && end <= history.Entries().End(), "a stretch outside the record");
    view.Key(history::PlotKey::First);
    view.Key(history::PlotKey::ZoomOut);
    history::TimePlot({{&history}}, view.View(), std::nullopt, frame, metrics, 0);
}

// A file of this run's in the temporary folder, there for one input: the
// fuzzer ends by _Exit, past any clean-up at the end.
struct ScratchFile {
    explicit ScratchFile(const char* name)
        : path((std::filesystem::temp_directory_path() /
                ("log_loader_fuzz." + std::to_string(::getpid()) + "." + name))
                   .string()) {}
    ~ScratchFile() { std::remove(path.c_str()); }
    std::string path;
};

void RoundTrip(std::string_view bytes) {
    const ScratchFile sourceFile("log"), savedFile("saved.csv");
    const std::string& source = sourceFile.path;
    const std::string& saved = savedFile.path;
    std::FILE* file = std::fopen(source.c_str(), "wb");
    Check(file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
              std::fclose(file) == 0,
          "cannot write the log");
    const std::atomic<bool> cancel{false};
    auto log =
        std::make_shared<const history::LoadedLog>(history::LoadLog(source, cancel, {}, kCapacity));
    if (log->ports.empty()) return;
    const history::Record& record = log->ports[0].history.Entries();
    history::LogLinesSave save(log, {{0, record.Begin(), record.End()}},
                               std::fopen(saved.c_str(), "wb"));
    while (save.WriteSlice()) {
    }
    Check(save.Finish() && save.Problem().empty(), "the save of an unchanged log failed");
    const history::LoadedLog again = history::LoadLog(saved, cancel, {}, kCapacity);
    Check(again.refusal.empty(), "the saved log is refused");
    Check(again.skipped == 0, "a line of the saved log is skipped");
    Check(again.ports.size() == 1 && again.ports[0].readings == save.LinesWritten(),
          "the saved log holds other readings than were saved");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const history::LoadedLog whole = Parse(bytes, bytes.size() + 1);
    const history::LoadedLog pieces = Parse(bytes, 7);
    Check(whole.refusal == pieces.refusal && whole.lines == pieces.lines &&
              whole.skipped == pieces.skipped && whole.ports.size() == pieces.ports.size(),
          "the log reads otherwise in pieces");
    Check(whole.ports.size() <= history::kMostPorts, "more ports than a log may have");
    for (std::size_t i = 0; i < whole.ports.size() && i < 2; ++i) Draw(whole.ports[i].history);
    RoundTrip(bytes);
    return 0;
}
