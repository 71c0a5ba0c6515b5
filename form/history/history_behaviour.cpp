#include "history_behaviour.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "hints.h"
#include "history_design.h"
#include "history_log_export.h"
#include "named_file.h"

namespace history {

namespace {

// Whether `at` is on a continuation byte of a UTF-8 character.
bool InsideCharacter(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

}  // namespace

TextChange ChangedStretch(std::string_view shown, std::string_view text) {
    std::size_t same = static_cast<std::size_t>(
        std::mismatch(shown.begin(), shown.end(), text.begin(), text.end()).first - shown.begin());
    while (InsideCharacter(shown, same) || InsideCharacter(text, same)) --same;
    std::size_t sameEnd = static_cast<std::size_t>(
        std::mismatch(shown.rbegin(), shown.rend() - same, text.rbegin(), text.rend() - same)
            .first -
        shown.rbegin());
    while (sameEnd > 0 && InsideCharacter(shown, shown.size() - sameEnd)) --sameEnd;
    return {shown.substr(0, same), shown.substr(same, shown.size() - same - sameEnd),
            text.substr(same, text.size() - same - sameEnd), shown.substr(shown.size() - sameEnd)};
}

void Draw(const Picture& picture, Painter& painter) {
    const auto lines = [&](bool grid) {
        for (const Line& line : picture.lines) {
            if ((line.ink == Ink::Grid) == grid) painter.PaintLine(line);
        }
    };
    lines(true);
    for (const Box& box : picture.boxes) painter.PaintBox(box);
    lines(false);
    for (const Text& text : picture.texts) painter.PaintText(text);
}

HistoryBehaviour::HistoryBehaviour(HistoryFace& face) : face_(face) {
    history_.SetSpan(kSpanAtStart);
}

void HistoryBehaviour::Add(const Reading* reading, const std::string& referenceText,
                           const std::string& supplyText, WallClock::time_point wall,
                           SteadyClock::time_point steady) {
    history_.Add(reading, referenceText, supplyText, wall, steady);
    // The live record goes on under an opened log.
    if (face_.Shown() && !showingLog_) Refresh();
}

void HistoryBehaviour::Open() {
    if (!face_.Shown()) Refresh();
    face_.Show();
}

void HistoryBehaviour::Refresh() {
    FollowStretch();
    face_.SetRecordStartText(RecordText());
    face_.StatisticsDue();
    face_.Redraw();
}

void HistoryBehaviour::UpdateStatistics() {
    std::string text =
        StatisticsText(Shown(), CurrentStretch(), showingLog_ ? kLogGaps : kFailedReadings);
    // A selection the user is making stays until it is let go.
    if (text == statistics_ || face_.StatisticsSelected()) return;
    face_.ShowStatistics(ChangedStretch(statistics_, text));
    statistics_ = std::move(text);
}

void HistoryBehaviour::SpanChange(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kSpans))) return;
    view_.Reset();
    ShownHistory().SetSpan(kSpans[index]);
    Refresh();
}

void HistoryBehaviour::SaveClick() {
    if (save_) return;
    std::string path = face_.ChooseSaveFile();
    if (path.empty()) return;
    std::FILE* file = OpenNamedFile(path, "wb");
    savePath_ = std::move(path);
    if (file == nullptr) {
        EndSave(false);
        return;
    }
    const Stretch stretch = CurrentStretch();
    if (showingLog_) {
        // The file's own lines: a log holds no voltage texts to make them anew.
        save_ =
            std::make_unique<LogLinesSave>(opened_, shownPort_, stretch.begin, stretch.end, file);
    } else {
        save_ = std::make_unique<CsvSave>(history_, stretch.begin, stretch.end, file, port_);
    }
    face_.SetSaveEnabled(false);
    WriteSlice();
}

void HistoryBehaviour::WriteSlice() {
    if (!save_) return;
    if (save_->WriteSlice()) {
        face_.ScheduleSaveSlice();
    } else {
        const bool ok = save_->Finish();
        EndSave(ok, save_->Problem());
    }
}

void HistoryBehaviour::EndSave(bool ok, const std::string& problem) {
    save_.reset();
    face_.SetSaveEnabled(true);
    if (!ok) {
        face_.SetRecordStartText(problem.empty() ? "Could not write " + savePath_ + "." : problem);
    }
    face_.SaveEnded(ok, savePath_);
}

void HistoryBehaviour::CopyClick() {
    face_.Copy(StatisticsText(Shown(), CurrentStretch(), showingLog_ ? kLogGaps : kFailedReadings));
}

void HistoryBehaviour::ClearClick() {
    if (showingLog_) return;  // an opened log is the file's
    view_.Reset();
    history_.Clear();
    Refresh();
}

Picture HistoryBehaviour::PlotPicture(const form1::Rect& area, const TextMetrics& metrics) const {
    const History& shown = Shown();
    const history::Record& record = shown.Entries();
    const int offsetMinutes =
        record.Size() == 0 ? 0
                           : ToLocalTime(record[record.End() - 1].wallMilliseconds).offsetMinutes;
    Picture picture =
        TimePlot(shown, view_.Shown(shown), view_.Selection(shown), area, metrics, offsetMinutes);
    plotFrame_ = picture.frame;
    return picture;
}

Picture HistoryBehaviour::HistogramPicture(const form1::Rect& area,
                                           const TextMetrics& metrics) const {
    const History& shown = Shown();
    if (CurrentStretch().isSpan) return CodeHistogram(shown, area, metrics);
    // Until the first count of a stretch is done, no bars rather than
    // another record's.
    static constexpr std::array<std::uint32_t, kCodes> kNone{};
    return CodeHistogram(counts_.ShowsSome(shown) ? counts_.Counts() : kNone, area, metrics);
}

// ---- Opening a log -------------------------------------------------------------

namespace {

std::string PortName(const LogPort& port) {
    return port.name.empty() ? std::string("(no port)") : port.name;
}

// PortBox's items: each port with its count of readings in the file.
std::vector<std::string> PortItems(const LoadedLog& log) {
    std::vector<std::string> items;
    for (const LogPort& port : log.ports) {
        items.push_back(PortName(port) + " \xE2\x80\x94 " + std::to_string(port.readings) +
                        (port.readings == 1 ? " reading" : " readings"));
    }
    return items;
}

int SpanIndex(Span span) {
    return static_cast<int>(std::find(std::begin(kSpans), std::end(kSpans), span) -
                            std::begin(kSpans));
}

}  // namespace

// What the behaviour and its load's thread share. The thread posts to the
// window only while the behaviour is there to hear it.
struct HistoryBehaviour::Load {
    std::string path;
    std::atomic<bool> cancel{false};
    std::atomic<int> percent{-1};  // the progress last posted
    std::mutex mutex;
    WindowThread* window = nullptr;  // null once the behaviour has gone
    HistoryBehaviour* behaviour = nullptr;

    // Runs `task` with the behaviour on the window thread, unless it has gone.
    template <typename Task>
    void Post(const std::shared_ptr<Load>& self, Task task) {
        std::lock_guard lock(mutex);
        if (window == nullptr) return;
        // Posted tasks go with the window, and the behaviour with it.
        window->Post(
            [self, behaviour = behaviour, task = std::move(task)] { task(*behaviour, self); });
    }
};

HistoryBehaviour::~HistoryBehaviour() {
    if (load_) {
        load_->cancel = true;
        std::lock_guard lock(load_->mutex);
        load_->window = nullptr;
    }
}

void HistoryBehaviour::OpenClick() {
    const std::string path = face_.ChooseOpenFile();
    if (!path.empty()) OpenLog(path);
}

void HistoryBehaviour::OpenLog(const std::string& path) {
    if (load_) CancelOpenClick();
    auto load = std::make_shared<Load>();
    load->path = path;
    load->window = &face_.Thread();
    load->behaviour = this;
    load_ = load;
    face_.SetControlEnabled("CancelOpen", true);
    face_.SetLogNoteText("Opening " + FileNameOf(path) + "\xE2\x80\xA6");
    // The thread holds only the load; it ends by itself, cancelled or not.
    std::thread([load] {
        auto log = std::make_shared<LoadedLog>(
            LoadLog(load->path, load->cancel, [&load](std::uint64_t done, std::uint64_t total) {
                const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
                if (load->percent.exchange(percent) == percent) return;
                load->Post(load, [percent](HistoryBehaviour& behaviour,
                                           const std::shared_ptr<Load>& self) {
                    behaviour.LoadProgress(self, percent);
                });
            }));
        load->Post(load, [log](HistoryBehaviour& behaviour, const std::shared_ptr<Load>& self) {
            behaviour.LoadEnded(self, log);
        });
    }).detach();
}

void HistoryBehaviour::CancelOpenClick() {
    if (!load_) return;
    load_->cancel = true;
    {
        // Its thread posts nothing more, so that nothing of it outlives the window.
        std::lock_guard lock(load_->mutex);
        load_->window = nullptr;
    }
    face_.SetLogNoteText("Opening " + FileNameOf(load_->path) + " cancelled.");
    load_.reset();
    face_.SetControlEnabled("CancelOpen", false);
}

void HistoryBehaviour::LoadProgress(const std::shared_ptr<Load>& load, int percent) {
    if (load != load_) return;  // cancelled, or another since
    face_.SetLogNoteText("Opening " + FileNameOf(load->path) + "\xE2\x80\xA6 " +
                         std::to_string(percent) + " %");
}

void HistoryBehaviour::LoadEnded(const std::shared_ptr<Load>& load,
                                 const std::shared_ptr<LoadedLog>& log) {
    if (load != load_) return;
    load_.reset();
    face_.SetControlEnabled("CancelOpen", false);
    if (log->cancelled) {
        face_.SetLogNoteText("Opening " + FileNameOf(log->path) + " cancelled.");
        return;
    }
    if (!log->refusal.empty()) {
        face_.SetLogNoteText(log->refusal);
        return;
    }
    opened_ = log;
    face_.SetControlEnabled("PortBox", true);
    ShowPort(0);
}

void HistoryBehaviour::PortChange(int index) {
    if (!opened_ || index < 0 || index >= static_cast<int>(opened_->ports.size())) return;
    if (showingLog_ && shownPort_ == static_cast<std::size_t>(index)) return;
    ShowPort(static_cast<std::size_t>(index));
}

void HistoryBehaviour::ShowPort(std::size_t index) {
    shownPort_ = index;
    showingLog_ = true;
    face_.SetPortItems(PortItems(*opened_), static_cast<int>(index));
    const LogPort& port = opened_->ports[index];
    std::string note = opened_->SkippedText();
    const std::string kept = KeptText(port);
    if (!kept.empty()) note += (note.empty() ? "" : " ") + kept;
    if (note.empty() && opened_->ports.size() > 1) {
        note =
            std::to_string(opened_->ports.size()) + " ports in the file: choose one in the list.";
    }
    face_.SetLogNoteText(note);
    face_.SetSpanChoice(SpanIndex(port.history.CurrentSpan()));
    face_.SetControlEnabled("BackToLive", true);
    face_.SetControlEnabled("ClearRecord", false);
    Refresh();
}

void HistoryBehaviour::BackToLiveClick() {
    if (!showingLog_) return;
    showingLog_ = false;
    // The list stays, with none chosen, so that a port brings the log back.
    face_.SetPortItems(PortItems(*opened_), -1);
    face_.SetLogNoteText("");
    face_.SetSpanChoice(SpanIndex(history_.CurrentSpan()));
    face_.SetControlEnabled("BackToLive", false);
    face_.SetControlEnabled("ClearRecord", true);
    Refresh();
}

const History& HistoryBehaviour::Shown() const {
    return showingLog_ ? opened_->ports[shownPort_].history : history_;
}

History& HistoryBehaviour::ShownHistory() {
    return showingLog_ ? opened_->ports[shownPort_].history : history_;
}

std::string HistoryBehaviour::RecordText() const {
    if (!showingLog_) return RecordStartText(history_);
    const LogPort& port = opened_->ports[shownPort_];
    const history::Record& record = port.history.Entries();
    // A port is in the log only with a reading.
    return FileNameOf(opened_->path) + ", " + PortName(port) + ": " +
           DateAndTime(ToLocalTime(record[record.Begin()].wallMilliseconds)) + " to " +
           DateAndTime(ToLocalTime(record[record.End() - 1].wallMilliseconds));
}

// ---- The time view ----

void HistoryBehaviour::FollowStretch() {
    const Stretch stretch = CurrentStretch();
    // The chosen span's counts History keeps itself, reading by reading.
    if (stretch.isSpan) return;
    counts_.Aim(ShownHistory(), stretch.begin, stretch.end);
    if (!counts_.Step(ShownHistory()) && !histogramDue_) {
        histogramDue_ = true;
        face_.ScheduleHistogramSlice();
    }
}

void HistoryBehaviour::HistogramSlice() {
    histogramDue_ = false;
    const Stretch stretch = CurrentStretch();
    if (stretch.isSpan) return;
    counts_.Aim(ShownHistory(), stretch.begin, stretch.end);
    if (counts_.Step(ShownHistory())) {
        face_.Redraw();
    } else {
        histogramDue_ = true;
        face_.ScheduleHistogramSlice();
    }
}

bool HistoryBehaviour::HistogramCurrent() const {
    const Stretch stretch = CurrentStretch();
    return stretch.isSpan || counts_.Shows(ShownHistory(), stretch.begin, stretch.end);
}

void HistoryBehaviour::ViewChanged() {
    FollowStretch();
    face_.StatisticsDue();
    face_.Redraw();
}

void HistoryBehaviour::PlotWheel(int x, double notches) {
    if (notches == 0) return;
    view_.Zoom(ShownHistory(), plotFrame_, x, std::pow(TimeView::kZoomStep, notches));
    ViewChanged();
}

void HistoryBehaviour::PlotPress(int x, bool select) {
    view_.Press(ShownHistory(), plotFrame_, x, select);
}

void HistoryBehaviour::PlotDrag(int x) {
    if (!view_.Dragging()) return;
    view_.Drag(ShownHistory(), plotFrame_, x);
    ViewChanged();
}

void HistoryBehaviour::PlotRelease(int x) {
    if (!view_.Dragging()) return;
    view_.Release(ShownHistory(), plotFrame_, x);
    ViewChanged();
}

void HistoryBehaviour::PlotDoubleClick() { PlotKeyPress(PlotKey::BackToSpan); }

void HistoryBehaviour::PlotKeyPress(PlotKey key) {
    view_.Key(ShownHistory(), key);
    ViewChanged();
}

void RecordReadingsOf(Form1Behaviour& main, HistoryBehaviour& history) {
    main.SetReadingObserver([&main, &history](const Reading* reading, const std::string& reference,
                                              const std::string& supply) {
        history.SetPort(hints_platform::PortDisplayName(main.BoardPort()));
        history.Add(reading, reference, supply);
    });
}

}  // namespace history
