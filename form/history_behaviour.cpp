#include "history_behaviour.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "hints.h"
#include "history_design.h"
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

HistoryBehaviour::~HistoryBehaviour() = default;

void HistoryBehaviour::Add(const Reading* reading, const std::string& referenceText,
                           const std::string& supplyText, WallClock::time_point wall,
                           SteadyClock::time_point steady) {
    history_.Add(reading, referenceText, supplyText, wall, steady);
    if (face_.Shown()) Refresh();
}

void HistoryBehaviour::Open() {
    if (!face_.Shown()) Refresh();
    face_.Show();
}

void HistoryBehaviour::Refresh() {
    FollowStretch();
    face_.SetRecordStartText(RecordStartText(history_));
    face_.StatisticsDue();
    face_.Redraw();
}

void HistoryBehaviour::UpdateStatistics() {
    std::string text = StatisticsText(ShownHistory(), CurrentStretch());
    // A selection the user is making stays until it is let go.
    if (text == statistics_ || face_.StatisticsSelected()) return;
    face_.ShowStatistics(ChangedStretch(statistics_, text));
    statistics_ = std::move(text);
}

void HistoryBehaviour::SpanChange(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kSpans))) return;
    view_.Reset();
    history_.SetSpan(kSpans[index]);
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
    save_ = std::make_unique<CsvSave>(ShownHistory(), stretch.begin, stretch.end, file, port_);
    face_.SetSaveEnabled(false);
    WriteSlice();
}

void HistoryBehaviour::WriteSlice() {
    if (!save_) return;
    if (save_->WriteSlice()) {
        face_.ScheduleSaveSlice();
    } else {
        EndSave(save_->Finish());
    }
}

void HistoryBehaviour::EndSave(bool ok) {
    save_.reset();
    face_.SetSaveEnabled(true);
    if (!ok) face_.SetRecordStartText("Could not write " + savePath_ + ".");
    face_.SaveEnded(ok, savePath_);
}

void HistoryBehaviour::CopyClick() { face_.Copy(StatisticsText(ShownHistory(), CurrentStretch())); }

void HistoryBehaviour::ClearClick() {
    view_.Reset();
    history_.Clear();
    Refresh();
}

Picture HistoryBehaviour::PlotPicture(const form1::Rect& area, const TextMetrics& metrics) const {
    const History& shown = ShownHistory();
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
    const History& shown = ShownHistory();
    if (CurrentStretch().isSpan) return CodeHistogram(shown, area, metrics);
    // Until the first count of a stretch is done, no bars rather than
    // another record's.
    static constexpr std::array<std::uint32_t, kCodes> kNone{};
    return CodeHistogram(counts_.ShowsSome(shown) ? counts_.Counts() : kNone, area, metrics);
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
