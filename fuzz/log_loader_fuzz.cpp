// The History window's log loader on any bytes: read whole and a few bytes
// at a time alike; each port's pictures, statistics and view drawn; the
// bytes as two files opened as one log, read in small pieces on threads
// alike to each file read whole, a file read whole never holding more than
// the capacity and its margin; and the first port saved as csv reads back
// whole, every line it wrote a reading, from whichever file each came.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

void WriteFile(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
              std::fclose(file) == 0,
          "cannot write the log");
}

bool SameEntries(const history::Record& a, const history::Record& b) {
    if (a.Begin() != b.Begin() || a.End() != b.End()) return false;
    for (std::uint64_t n = a.Begin(); n < a.End(); ++n) {
        if (std::memcmp(&a[n], &b[n], sizeof(history::Entry)) != 0) return false;
    }
    return true;
}

bool SameLog(const history::LoadedLog& a, const history::LoadedLog& b) {
    if (a.refusal != b.refusal || a.lines != b.lines || a.skipped != b.skipped ||
        a.firstSkipped != b.firstSkipped || a.SkippedText() != b.SkippedText() ||
        a.files.size() != b.files.size() || a.ports.size() != b.ports.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        if (a.files[i].repeated != b.files[i].repeated) return false;
    }
    for (std::size_t i = 0; i < a.ports.size(); ++i) {
        const history::LogPort &x = a.ports[i], &y = b.ports[i];
        if (x.name != y.name || x.readings != y.readings || x.runs.size() != y.runs.size() ||
            !SameEntries(x.history.Entries(), y.history.Entries())) {
            return false;
        }
        for (std::size_t r = 0; r < x.runs.size(); ++r) {
            if (x.runs[r].from != y.runs[r].from || x.runs[r].file != y.runs[r].file) return false;
        }
    }
    return true;
}

void RoundTrip(std::string_view bytes) {
    const ScratchFile firstFile("1.log"), secondFile("2.log"), savedFile("saved.csv");
    const std::string& saved = savedFile.path;
    // Two files: the bytes up to a line's end near their middle, and the rest.
    std::size_t split = bytes.find('\n', bytes.size() / 2);
    split = split == std::string_view::npos ? bytes.size() : split + 1;
    WriteFile(firstFile.path, bytes.substr(0, split));
    WriteFile(secondFile.path, bytes.substr(split));
    const std::vector<std::string> paths{secondFile.path, firstFile.path};
    const std::atomic<bool> cancel{false};
    history::LoadOptions whole;
    whole.capacity = kCapacity;
    whole.pieceBytes = ~std::uint64_t{0};
    whole.threads = 1;
    Check(history::LoadLogs({firstFile.path}, cancel, {}, whole).mostHeld <=
              kCapacity + 2 * (kCapacity / 32 + 1),
          "a file held more at once than the capacity and its margin");
    auto log =
        std::make_shared<const history::LoadedLog>(history::LoadLogs(paths, cancel, {}, whole));
    history::LoadOptions pieces = whole;
    pieces.pieceBytes = 29;
    pieces.threads = 3;
    Check(SameLog(history::LoadLogs(paths, cancel, {}, pieces), *log),
          "the log reads otherwise in pieces");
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
