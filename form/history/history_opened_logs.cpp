#include "history_opened_logs.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <utility>

#include "history_log_export.h"
#include "history_model.h"

namespace history {

namespace {

std::string PortName(const LogPort& port) {
    return port.name.empty() ? std::string("(no port)") : port.name;
}

// What is being opened: a file's or a folder's name, and how many more.
std::string OpeningName(const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    std::string first = paths.front();
    while (first.size() > 1 && (first.back() == '/' || first.back() == '\\')) first.pop_back();
    const std::string name = FileNameOf(first);
    return paths.size() > 1 ? name + " and " + std::to_string(paths.size() - 1) + " more" : name;
}

}  // namespace

// What the opened logs and their load's thread share. The thread posts to
// the window only while the load is the opened logs' own.
struct OpenedLogs::Load {
    Load(std::vector<std::string> p, WindowThread& window, OpenedLogs& l)
        : paths(std::move(p)), name(OpeningName(paths)), link(window), logs(l) {}

    std::vector<std::string> paths;
    std::string name;  // for the note
    std::atomic<bool> cancel{false};
    std::atomic<int> percent{-1};  // the progress last posted
    WindowLink link;               // cut once the load is cancelled, or the opened logs gone
    OpenedLogs& logs;

    // Runs `task` with the opened logs on the window thread, unless the link is cut.
    template <typename Task>
    void Post(const std::shared_ptr<Load>& self, Task task) {
        // Posted tasks go with the window, and the opened logs with it.
        link.Post([self, task = std::move(task)] { task(self->logs, self); });
    }
};

OpenedLogs::OpenedLogs(LogFace& face, WindowThread& window, std::function<void()> shownChanged,
                       std::function<void()> shownGrew)
    : face_(face),
      window_(window),
      shownChanged_(std::move(shownChanged)),
      shownGrew_(std::move(shownGrew)) {}

OpenedLogs::~OpenedLogs() { Stop(); }

void OpenedLogs::Stop() {
    stopped_ = true;
    if (load_) {
        load_->cancel = true;
        load_->link.Cut();
        load_.reset();
    }
    follow_.reset();
}

void OpenedLogs::Open(std::vector<std::string> paths) {
    if (stopped_) return;
    if (load_) Cancel();
    auto load = std::make_shared<Load>(std::move(paths), window_, *this);
    load_ = load;
    face_.SetControlEnabled(Control::CancelOpen, true);
    face_.SetLogNoteText("Opening " + load->name + "\xE2\x80\xA6");
    // The thread holds only the load; it ends by itself, cancelled or not.
    std::thread([load] {
        auto log = std::make_shared<LoadedLog>(
            LoadLogs(load->paths, load->cancel, [&load](std::uint64_t done, std::uint64_t total) {
                const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
                if (load->percent.exchange(percent) == percent) return;
                load->Post(load, [percent](OpenedLogs& logs, const std::shared_ptr<Load>& self) {
                    logs.Progress(self, percent);
                });
            }));
        load->Post(load, [log](OpenedLogs& logs, const std::shared_ptr<Load>& self) {
            logs.Ended(self, log);
        });
    }).detach();
}

void OpenedLogs::Cancel() {
    if (!load_) return;
    load_->cancel = true;
    // Its thread posts nothing more, so that nothing of it outlives the window.
    load_->link.Cut();
    face_.SetLogNoteText("Opening " + load_->name + " cancelled.");
    load_.reset();
    face_.SetControlEnabled(Control::CancelOpen, false);
}

void OpenedLogs::Progress(const std::shared_ptr<Load>& load, int percent) {
    if (load != load_) return;  // cancelled, or another since
    face_.SetLogNoteText("Opening " + load->name + "\xE2\x80\xA6 " + std::to_string(percent) +
                         " %");
}

void OpenedLogs::Ended(const std::shared_ptr<Load>& load, const std::shared_ptr<LoadedLog>& log) {
    if (load != load_) return;
    load_.reset();
    face_.SetControlEnabled(Control::CancelOpen, false);
    if (log->cancelled) {
        face_.SetLogNoteText("Opening " + load->name + " cancelled.");
        return;
    }
    if (!log->refusal.empty()) {
        face_.SetLogNoteText(log->refusal);
        return;
    }
    // The view goes before the ports it holds, the follow before both.
    follow_.reset();
    view_.reset();
    opened_ = log;
    // The series point into the ports' records, and so does a save: the
    // log's ports are a deque, in which a port the follow adds moves none.
    view_ = std::make_unique<RecordView>(Span::Whole);
    for (const LogPort& port : opened_->ports) view_->AddSeries(port.history, port.name);
    follow_ = std::make_unique<LogFollow>(
        window_, opened_, [this](const FollowedChange& change) { Followed(change); });
    showing_ = false;
    ShowLog();
}

void OpenedLogs::Followed(const FollowedChange& change) {
    // A port the followed file gained is a series of its own; the others'
    // records stay where they are.
    for (std::size_t i = view_->SeriesCount(); i < opened_->ports.size(); ++i) {
        view_->AddSeries(opened_->ports[i].history, opened_->ports[i].name);
    }
    if (!showing_) return;
    if (change.skipped || change.portsAdded) face_.SetLogNoteText(Note());
    bool grew = change.portsAdded || change.renamed;
    for (const std::size_t index : view_->ShownSeries()) grew = grew || change.Grew(index);
    if (grew && shownGrew_) shownGrew_();
}

std::string OpenedLogs::Note() const {
    std::string note = opened_->SkippedText();
    const bool several = opened_->ports.size() > 1;
    for (const LogPort& port : opened_->ports) {
        const std::string kept = KeptText(port);
        if (kept.empty()) continue;
        note += (note.empty() ? "" : " ") + (several ? PortName(port) + ": " : "") + kept;
    }
    return note;
}

void OpenedLogs::ShowLog() {
    if (!opened_ || showing_) return;
    showing_ = true;
    face_.SetLogNoteText(Note());
    face_.SetControlEnabled(Control::BackToLive, true);
    face_.SetControlEnabled(Control::ShowLog, false);
    shownChanged_();
}

void OpenedLogs::BackToLive() {
    if (!showing_) return;
    showing_ = false;
    face_.SetLogNoteText("");
    face_.SetControlEnabled(Control::BackToLive, false);
    // The log stays, to be shown again.
    face_.SetControlEnabled(Control::ShowLog, true);
    shownChanged_();
}

std::unique_ptr<SaveInSlices> OpenedLogs::SaveOf(std::FILE* file) const {
    std::vector<PortStretch> ports;
    for (const std::size_t index : view_->ShownSeries()) {
        const auto [from, to] = view_->EntriesOf(index);
        ports.push_back({index, from, to});
    }
    return std::make_unique<LogLinesSave>(opened_, std::move(ports), file);
}

std::string OpenedLogs::ShownText() const {
    std::optional<std::int64_t> first, last;
    for (const LogPort& port : opened_->ports) {
        // A port is in the log only with a reading.
        const Record& record = port.history.Entries();
        const std::int64_t from = record[record.Begin()].wallMilliseconds;
        const std::int64_t to = record[record.End() - 1].wallMilliseconds;
        first = first ? std::min(*first, from) : from;
        last = last ? std::max(*last, to) : to;
    }
    if (!first) return opened_->Name() + ": no readings";
    const std::string ports = opened_->ports.size() == 1
                                  ? PortName(opened_->ports.front())
                                  : std::to_string(opened_->ports.size()) + " ports";
    return opened_->Name() + ", " + ports + ": " + StretchTimes(*first, *last);
}

}  // namespace history
