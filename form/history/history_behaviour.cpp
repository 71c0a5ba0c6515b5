#include "history_behaviour.h"

#include <algorithm>
#include <iterator>
#include <optional>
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

namespace {

std::string Digits(int value, int width) {
    std::string text = std::to_string(value);
    return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0,
                       '0') +
           text;
}

std::string FileDate(const LocalTime& t) {
    return std::to_string(t.year) + "-" + Digits(t.month, 2) + "-" + Digits(t.day, 2);
}

std::string FileTime(const LocalTime& t, bool milliseconds) {
    std::string text = Digits(t.hour, 2) + Digits(t.minute, 2) + Digits(t.second, 2);
    if (milliseconds) text += "." + Digits(t.millisecond, 3);
    return text;
}

}  // namespace

std::string SaveName(const std::string& logName, std::int64_t first, std::int64_t last) {
    std::string name = logName;
    // Its type goes, unless the name is nothing else.
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    if (last >= first) {
        const LocalTime from = ToLocalTime(first), to = ToLocalTime(last);
        const bool withinAMinute =
            static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) < 60'000;
        name += "_" + FileDate(from) + "_" + FileTime(from, withinAMinute) + "-";
        if (FileDate(to) != FileDate(from)) name += FileDate(to) + "_";
        name += FileTime(to, withinAMinute);
    }
    return name + ".csv";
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

HistoryBehaviour::HistoryBehaviour(HistoryFace& face)
    : face_(face),
      live_(face, face),
      plot_(*this, face, [this]() -> RecordView& { return ShownView(); }),
      logs_(
          face, face, [this] { ShownChanged(); },
          [this] {
              if (face_.Shown()) Refresh();
          }) {}

void HistoryBehaviour::Add(const Reading* reading, const std::string& referenceText,
                           const std::string& supplyText, WallClock::time_point wall,
                           SteadyClock::time_point steady) {
    live_.Add(reading, referenceText, supplyText, wall, steady);
    // The live record goes on under an opened log.
    if (face_.Shown() && !logs_.Showing()) Refresh();
}

void HistoryBehaviour::SetPort(std::string port) {
    if (live_.SetPort(std::move(port)) && face_.Shown() && !logs_.Showing()) UpdateLegend();
}

void HistoryBehaviour::Open() {
    if (!face_.Shown()) Refresh();
    face_.Show();
}

void HistoryBehaviour::SetLimits(const Limits& limits) {
    limits_ = limits;
    if (face_.Shown()) Refresh();
}

void HistoryBehaviour::Refresh() {
    plot_.FollowStretch(ShownView());
    UpdateLegend();
    face_.SetRecordStartText(RecordText());
    StatisticsDue();
    face_.Redraw();
}

void HistoryBehaviour::StatisticsDue() {
    if (statisticsDue_) return;
    statisticsDue_ = true;
    face_.Post([this] {
        statisticsDue_ = false;
        UpdateStatistics();
    });
}

StatisticsTable HistoryBehaviour::Statistics() const {
    const RecordView& view = View();
    std::vector<StatisticsSeries> series;
    for (const std::size_t index : view.ShownSeries()) {
        const Series& one = view.SeriesAt(index);
        const auto [begin, end] = view.EntriesOf(index);
        series.push_back({LegendText(one), one.history, begin, end,
                          limits_.Any() ? &view.Alarms(index, limits_) : nullptr, index});
    }
    return StatisticsOf(series, view.CurrentStretch(), logs_.Showing() ? kLogGaps : kFailedReadings,
                        limits_);
}

void HistoryBehaviour::UpdateStatistics() {
    const StatisticsTable table = Statistics();
    std::string text = StatisticsText(table);
    // A selection the user is making stays until it is let go.
    if (text == statistics_ || face_.StatisticsSelected()) return;
    face_.ShowStatistics(table, ChangedStretch(statistics_, text));
    statistics_ = std::move(text);
}

void HistoryBehaviour::UpdateLegend() {
    const RecordView& view = View();
    const ItemRoom room = face_.LegendItemRoom();
    std::vector<LegendItem> items;
    for (std::size_t i = 0; i < view.SeriesCount(); ++i) {
        const Series& series = view.SeriesAt(i);
        items.push_back({FitInMiddle(LegendText(series), "", room), SeriesColour(i), series.shown,
                         i == view.Chosen()});
    }
    if (items == legend_) return;
    face_.SetLegend(items);
    legend_ = std::move(items);
}

void HistoryBehaviour::LegendToggle(int index, bool shown) {
    if (index < 0 || !ShownView().SetShown(static_cast<std::size_t>(index), shown)) return;
    Refresh();
}

void HistoryBehaviour::LegendClick(int index) {
    if (index < 0 || !ShownView().Choose(static_cast<std::size_t>(index))) return;
    // The histogram follows the series chosen; the plot and the statistics
    // stay as they are.
    plot_.FollowStretch(ShownView());
    UpdateLegend();
    face_.Redraw();
}

void HistoryBehaviour::SpanChange(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kSpans))) return;
    ShownView().SetSpan(kSpans[index]);
    Refresh();
}

void HistoryBehaviour::SaveClick() {
    if (live_.Saving()) return;
    const RecordView& view = View();
    // Named after the first and last reading saved of any series shown.
    std::optional<std::int64_t> first, last;
    for (const std::size_t index : view.ShownSeries()) {
        const auto [begin, end] = view.EntriesOf(index);
        if (end <= begin) continue;
        const history::Record& record = view.SeriesAt(index).history->Entries();
        const std::int64_t from = record[begin].wallMilliseconds;
        const std::int64_t to = record[end - 1].wallMilliseconds;
        first = first ? std::min(*first, from) : from;
        last = last ? std::max(*last, to) : to;
    }
    // Of an opened log, beside it and named after it.
    const std::string logPath = logs_.Showing() ? logs_.Log()->path : std::string();
    const std::string name = SaveName(logPath.empty() ? "history" : FileNameOf(logPath),
                                      first.value_or(0), last.value_or(-1));
    std::string path = face_.ChooseSaveFile(FolderOf(logPath), name);
    if (path.empty()) return;
    std::FILE* file = OpenNamedFile(path, "wb");
    std::unique_ptr<SaveInSlices> save;
    if (file != nullptr) {
        // Of an opened log, the file's own lines: a log holds no voltage
        // texts to make them anew.
        save = logs_.Showing() ? logs_.SaveOf(file) : live_.SaveOf(file);
    }
    live_.Save(std::move(save), std::move(path));
}

void HistoryBehaviour::CopyClick() { face_.Copy(TabSeparated(Statistics())); }

void HistoryBehaviour::ClearClick() {
    if (logs_.Showing()) return;  // an opened log is the file's
    live_.View().Reset();
    live_.Record().Clear();
    Refresh();
}

void HistoryBehaviour::OpenClick() {
    std::vector<std::string> paths = face_.ChooseOpenFiles();
    if (!paths.empty()) logs_.Open(std::move(paths));
}

namespace {

int SpanIndex(Span span) {
    return static_cast<int>(std::find(std::begin(kSpans), std::end(kSpans), span) -
                            std::begin(kSpans));
}

}  // namespace

void HistoryBehaviour::ShownChanged() {
    // Each record shown anew starts on its span, following its latest reading.
    ShownView().Reset();
    face_.SetSpanChoice(SpanIndex(View().CurrentSpan()));
    face_.SetControlEnabled(Control::ClearRecord, !logs_.Showing());
    Refresh();
}

const RecordView& HistoryBehaviour::View() const {
    return logs_.Showing() ? logs_.View() : live_.View();
}

RecordView& HistoryBehaviour::ShownView() { return logs_.Showing() ? logs_.View() : live_.View(); }

std::string HistoryBehaviour::RecordText() const {
    return logs_.Showing() ? logs_.ShownText() : RecordStartText({&live_.Record()});
}

bool RaiseClick(HistoryBehaviour& behaviour, Control control, const form1::ExceptionShower& show) {
    for (const ClickRoute& route : kClickRoutes) {
        if (route.control == control) {
            form1::RunGuarded([&] { (behaviour.*route.handler)(); }, show);
            return true;
        }
    }
    return false;
}

bool RaiseChoice(HistoryBehaviour& behaviour, Control control, int index,
                 const form1::ExceptionShower& show) {
    for (const ChoiceRoute& route : kChoiceRoutes) {
        if (route.control == control) {
            form1::RunGuarded([&] { (behaviour.*route.handler)(index); }, show);
            return true;
        }
    }
    return false;
}

bool RaiseToggle(HistoryBehaviour& behaviour, Control control, int index, bool on,
                 const form1::ExceptionShower& show) {
    for (const ToggleRoute& route : kToggleRoutes) {
        if (route.control == control) {
            form1::RunGuarded([&] { (behaviour.*route.handler)(index, on); }, show);
            return true;
        }
    }
    return false;
}

void RecordReadingsOf(Form1Behaviour& main, HistoryBehaviour& history) {
    main.SetReadingObserver([&main, &history](const Reading* reading, const std::string& reference,
                                              const std::string& supply) {
        history.SetPort(hints_platform::PortDisplayName(main.BoardPort()));
        history.Add(reading, reference, supply);
    });
}

}  // namespace history
