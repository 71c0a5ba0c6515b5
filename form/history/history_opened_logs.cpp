#include "history_opened_logs.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "history_log_export.h"
#include "history_model.h"

namespace history {

namespace {

std::string PortName(const LogPort& port) {
    return port.name.empty() ? std::string("(no port)") : port.name;
}

// PortBox's items: each port with its count of readings in the file, the
// count whole however long the port's name.
std::vector<std::string> PortItems(const LoadedLog& log, const ItemRoom& room) {
    std::vector<std::string> items;
    for (const LogPort& port : log.ports) {
        items.push_back(FitInMiddle(PortName(port),
                                    " \xE2\x80\x94 " + std::to_string(port.readings) +
                                        (port.readings == 1 ? " reading" : " readings"),
                                    room));
    }
    return items;
}

// Where each UTF-8 character of `text` begins, and its end.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

}  // namespace

std::string FitInMiddle(const std::string& name, const std::string& rest, const ItemRoom& room) {
    const std::string whole = name + rest;
    if (!room.measure || room.measure(whole) <= room.width) return whole;
    const std::vector<std::size_t> starts = CharacterStarts(name);
    const std::size_t characters = starts.size() - 1;
    // `kept` characters of the name, its end taking the odd one.
    const auto shortened = [&](std::size_t kept) {
        const std::size_t head = kept / 2, tail = kept - head;
        return name.substr(0, starts[head]) + "\xE2\x80\xA6" +
               name.substr(starts[characters - tail]) + rest;
    };
    // The most characters that fit: the text's width grows with them.
    std::size_t fits = 0, tooMany = characters;
    while (tooMany - fits > 1) {
        const std::size_t kept = fits + (tooMany - fits) / 2;
        (room.measure(shortened(kept)) <= room.width ? fits : tooMany) = kept;
    }
    return shortened(fits);
}

// What the opened logs and their load's thread share. The thread posts to
// the window only while the load is the opened logs' own.
struct OpenedLogs::Load {
    Load(std::string p, WindowThread& window, OpenedLogs& l)
        : path(std::move(p)), link(window), logs(l) {}

    std::string path;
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

OpenedLogs::~OpenedLogs() {
    if (load_) {
        load_->cancel = true;
        load_->link.Cut();
    }
}

void OpenedLogs::Open(const std::string& path) {
    if (load_) Cancel();
    auto load = std::make_shared<Load>(path, window_, *this);
    load_ = load;
    face_.SetControlEnabled(Control::CancelOpen, true);
    face_.SetLogNoteText("Opening " + FileNameOf(path) + "\xE2\x80\xA6");
    // The thread holds only the load; it ends by itself, cancelled or not.
    std::thread([load] {
        auto log = std::make_shared<LoadedLog>(
            LoadLog(load->path, load->cancel, [&load](std::uint64_t done, std::uint64_t total) {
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
    face_.SetLogNoteText("Opening " + FileNameOf(load_->path) + " cancelled.");
    load_.reset();
    face_.SetControlEnabled(Control::CancelOpen, false);
}

void OpenedLogs::Progress(const std::shared_ptr<Load>& load, int percent) {
    if (load != load_) return;  // cancelled, or another since
    face_.SetLogNoteText("Opening " + FileNameOf(load->path) + "\xE2\x80\xA6 " +
                         std::to_string(percent) + " %");
}

void OpenedLogs::Ended(const std::shared_ptr<Load>& load, const std::shared_ptr<LoadedLog>& log) {
    if (load != load_) return;
    load_.reset();
    face_.SetControlEnabled(Control::CancelOpen, false);
    if (log->cancelled) {
        face_.SetLogNoteText("Opening " + FileNameOf(log->path) + " cancelled.");
        return;
    }
    if (!log->refusal.empty()) {
        face_.SetLogNoteText(log->refusal);
        return;
    }
    follow_.reset();
    opened_ = log;
    follow_ = std::make_unique<LogFollow>(
        window_, opened_, [this](const FollowedChange& change) { Followed(change); });
    face_.SetControlEnabled(Control::PortBox, true);
    ShowPort(0);
}

void OpenedLogs::Followed(const FollowedChange& change) {
    const bool grew =
        std::find(change.grown.begin(), change.grown.end(), true) != change.grown.end();
    if (grew || change.portsAdded) {
        face_.SetPortItems(PortItems(*opened_, face_.PortItemRoom()),
                           showing_ ? static_cast<int>(shownPort_) : -1);
    }
    if (!showing_) return;
    if (change.skipped || change.portsAdded) face_.SetLogNoteText(Note());
    if ((change.Grew(shownPort_) || change.renamed) && shownGrew_) shownGrew_();
}

void OpenedLogs::ChoosePort(int index) {
    if (!opened_ || index < 0 || index >= static_cast<int>(opened_->ports.size())) return;
    if (showing_ && shownPort_ == static_cast<std::size_t>(index)) return;
    ShowPort(static_cast<std::size_t>(index));
}

void OpenedLogs::ShowPort(std::size_t index) {
    shownPort_ = index;
    showing_ = true;
    face_.SetPortItems(PortItems(*opened_, face_.PortItemRoom()), static_cast<int>(index));
    face_.SetLogNoteText(Note());
    face_.SetControlEnabled(Control::BackToLive, true);
    shownChanged_();
}

std::string OpenedLogs::Note() const {
    std::string note = opened_->SkippedText();
    const std::string kept = KeptText(ShownPort());
    if (!kept.empty()) note += (note.empty() ? "" : " ") + kept;
    if (note.empty() && opened_->ports.size() > 1) {
        note =
            std::to_string(opened_->ports.size()) + " ports in the file: choose one in the list.";
    }
    return note;
}

void OpenedLogs::BackToLive() {
    if (!showing_) return;
    showing_ = false;
    // The list stays, with none chosen, so that a port brings the log back.
    face_.SetPortItems(PortItems(*opened_, face_.PortItemRoom()), -1);
    face_.SetLogNoteText("");
    face_.SetControlEnabled(Control::BackToLive, false);
    shownChanged_();
}

std::unique_ptr<SaveInSlices> OpenedLogs::SaveOf(const Stretch& stretch, std::FILE* file) const {
    return std::make_unique<LogLinesSave>(
        opened_, std::vector<PortStretch>{{shownPort_, stretch.begin, stretch.end}}, file);
}

std::string OpenedLogs::ShownText() const {
    const LogPort& port = ShownPort();
    const Record& record = port.history.Entries();
    // A port is in the log only with a reading.
    return FileNameOf(opened_->path) + ", " + PortName(port) + ": " +
           StretchTimes(record[record.Begin()].wallMilliseconds,
                        record[record.End() - 1].wallMilliseconds);
}

}  // namespace history
