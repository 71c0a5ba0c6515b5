// The History window's opened logs: a log read on a thread of its own,
// never the board's worker, its progress and its end posted to the window
// thread; the view of it, a series per port, and the ways back to the live
// record and to the log again.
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

// What the opened logs ask of the window.
class LogFace {
  public:
    virtual ~LogFace() = default;
    // LogNote: the load's progress, what it skipped, or why it refused.
    virtual void SetLogNoteText(const std::string& text) = 0;
    // Whether `control` may be used.
    virtual void SetControlEnabled(Control control, bool enabled) = 0;
};

class OpenedLogs {
  public:
    // The load's progress and its end are posted to `window`;
    // `shownChanged` is called once the record shown has become the opened
    // log, or the live record again; `shownGrew` once a port shown has
    // gained readings or the log a port, the opened log being followed.
    OpenedLogs(LogFace& face, WindowThread& window, std::function<void()> shownChanged,
               std::function<void()> shownGrew = {});
    // A load under way and the follow post nothing more (Stop).
    ~OpenedLogs();
    OpenedLogs(const OpenedLogs&) = delete;
    OpenedLogs& operator=(const OpenedLogs&) = delete;

    // Opens the logs at `paths` (UTF-8; files and folders) as one, on a
    // thread of its own; a load under way is cancelled.
    void Open(std::vector<std::string> paths);
    void Cancel();
    // From here on no thread posts to the window: a load under way is
    // cancelled, the follow ends, and nothing more opens; the log kept
    // stays. For a face whose window goes before the opened logs do (a
    // Win32 window, at WM_NCDESTROY); their end stops them too.
    void Stop();
    // Back to the live record, the log kept; and back to the log kept.
    void BackToLive();
    void ShowLog();

    // Whether the opened log is shown, not the live record.
    bool Showing() const { return showing_; }
    // The opened log's view: a series per port, in the order of their first
    // line, the whole of it in view at first; only while a log is kept.
    RecordView& View() { return *view_; }
    const RecordView& View() const { return *view_; }
    // The save of the current stretch of the ports shown into `file`: the
    // file's own lines, in time order.
    std::unique_ptr<SaveInSlices> SaveOf(std::FILE* file) const;
    // "log.csv, /dev/ttyACM0: 2026-12-15 12:00:00 to 2026-12-15 13:00:00";
    // "log.csv, 3 ports: …" for several, from the first of any to the last;
    // "lab-12-01.csv and 29 more, /dev/ttyACM0: …" for several files.
    std::string ShownText() const;
    // The log last opened, while it is kept; null before.
    const LoadedLog* Log() const { return opened_.get(); }
    bool Loading() const { return load_ != nullptr; }

  private:
    struct Load;  // shared with the load's thread
    void Progress(const std::shared_ptr<Load>& load, int percent);
    void Ended(const std::shared_ptr<Load>& load, const std::shared_ptr<LoadedLog>& log);
    void Followed(const FollowedChange& change);
    // What the log note says of the opened log: what was skipped, what was kept.
    std::string Note() const;

    LogFace& face_;
    WindowThread& window_;
    std::function<void()> shownChanged_;
    std::function<void()> shownGrew_;
    std::shared_ptr<Load> load_;         // the load under way
    std::shared_ptr<LoadedLog> opened_;  // shared with a save of its lines
    std::unique_ptr<RecordView> view_;   // over `opened_`'s ports
    // Of the opened log; goes first, so that it adds nothing to a view gone.
    std::unique_ptr<LogFollow> follow_;
    bool showing_ = false;
    bool stopped_ = false;
};

}  // namespace history
