// The History window's opened logs: a log read on a thread of its own,
// never the board's worker, its progress and its end posted to the window
// thread; the port of it shown, and the way back to the live record.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history_design.h"
#include "history_export.h"
#include "history_follow.h"
#include "history_log.h"
#include "history_view.h"
#include "worker.h"

namespace history {

// The room a list gives an item's text: its width in pixels, and the width
// of a text (UTF-8) in the list's font, as the face's toolkit measures it.
struct ItemRoom {
    int width = 0;
    std::function<int(const std::string&)> measure;
};

// `name` followed by `rest` (" — 12010 readings"), within `room`: `rest`
// whole, and as much of `name` as fits around an ellipsis in its middle, at
// whole characters, its end (a by-id name's device) kept where one is odd
// out. A text that fits stays as it is.
std::string FitInMiddle(const std::string& name, const std::string& rest, const ItemRoom& room);

// What the opened logs ask of the window.
class LogFace {
  public:
    virtual ~LogFace() = default;
    // LogNote: the load's progress, what it skipped, or why it refused.
    virtual void SetLogNoteText(const std::string& text) = 0;
    // PortBox: `items` in order with item `chosen` shown, -1 for none. A
    // change event this raises changes nothing.
    virtual void SetPortItems(const std::vector<std::string>& items, int chosen) = 0;
    // The room PortBox gives an item's text.
    virtual ItemRoom PortItemRoom() const = 0;
    // Whether `control` may be used.
    virtual void SetControlEnabled(Control control, bool enabled) = 0;
};

class OpenedLogs {
  public:
    // The load's progress and its end are posted to `window`;
    // `shownChanged` is called once the record shown has become a port of
    // the opened log, or the live record again; `shownGrew` once the port
    // shown has gained readings, the opened log being followed.
    OpenedLogs(LogFace& face, WindowThread& window, std::function<void()> shownChanged,
               std::function<void()> shownGrew = {});
    // A load under way posts nothing more.
    ~OpenedLogs();
    OpenedLogs(const OpenedLogs&) = delete;
    OpenedLogs& operator=(const OpenedLogs&) = delete;

    // Opens the log at `path` (UTF-8) on a thread of its own; a load under
    // way is cancelled.
    void Open(const std::string& path);
    void Cancel();
    // PortBox's chosen item, in the order of the opened log's ports; an index
    // outside them changes nothing.
    void ChoosePort(int index);
    void BackToLive();

    // Whether a port of the opened log is shown, not the live record.
    bool Showing() const { return showing_; }
    // The port shown; only while Showing.
    LogPort& ShownPort() { return opened_->ports[shownPort_]; }
    const LogPort& ShownPort() const { return opened_->ports[shownPort_]; }
    // The save of `stretch` of the port shown: the file's own lines.
    std::unique_ptr<SaveInSlices> SaveOf(const Stretch& stretch, std::FILE* file) const;
    // "log.csv, /dev/ttyACM0: 2026-12-15 12:00:00 to 2026-12-15 13:00:00"
    std::string ShownText() const;
    // The log last opened, while it is kept; null before.
    const LoadedLog* Log() const { return opened_.get(); }
    bool Loading() const { return load_ != nullptr; }

  private:
    struct Load;  // shared with the load's thread
    void Progress(const std::shared_ptr<Load>& load, int percent);
    void Ended(const std::shared_ptr<Load>& load, const std::shared_ptr<LoadedLog>& log);
    void ShowPort(std::size_t index);
    void Followed(const FollowedChange& change);
    std::string Note() const;

    LogFace& face_;
    WindowThread& window_;
    std::function<void()> shownChanged_;
    std::function<void()> shownGrew_;
    std::shared_ptr<Load> load_;         // the load under way
    std::shared_ptr<LoadedLog> opened_;  // shared with a save of its lines
    std::unique_ptr<LogFollow> follow_;  // of the opened log
    std::size_t shownPort_ = 0;
    bool showing_ = false;
};

}  // namespace history
