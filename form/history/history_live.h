// The History window's live record and its save: the readings the main
// window takes, with the board's port, the view of it (one series, the
// board's), and the save under way, written a slice at a time on the
// window's loop (of a stretch of the live record, or an opened log's own
// lines), with what it says when the file could not be written.
#pragma once

#include <memory>
#include <string>

#include "history_export.h"
#include "history_record.h"
#include "history_view.h"
#include "worker.h"

namespace history {

// What a save asks of the window.
class SaveFace {
  public:
    virtual ~SaveFace() = default;
    // SaveCsv.
    virtual void SetSaveEnabled(bool enabled) = 0;
    // A save has ended: `ok` false when the file could not be written.
    virtual void SaveEnded(bool ok, const std::string& path) = 0;
    // RecordStart, where a failed save says why.
    virtual void SetRecordStartText(const std::string& text) = 0;
    // LogNote, where a save that is done says where it went: the opened
    // logs' note too (LogFace), one control that the face writes once for
    // both.
    virtual void SetLogNoteText(const std::string& text) = 0;
};

class LiveRecord {
  public:
    // The save's slices are written on `loop`, one task at a time.
    LiveRecord(SaveFace& face, WindowThread& loop);
    // Its view holds its record.
    LiveRecord(const LiveRecord&) = delete;
    LiveRecord& operator=(const LiveRecord&) = delete;

    // A reading with its voltage texts, or a failed reading (null).
    void Add(const Reading* reading, const std::string& referenceText,
             const std::string& supplyText, WallClock::time_point wall,
             SteadyClock::time_point steady);
    // The board's port as the user knows it, for the saved csv's port field
    // and the series' name; false where it is the same as before.
    bool SetPort(std::string port);
    History& Record() { return history_; }
    const History& Record() const { return history_; }
    // The live record as the window shows it: one series, the board's.
    RecordView& View() { return view_; }
    const RecordView& View() const { return view_; }

    // The save of the view's current stretch into `file` (open for
    // writing), which becomes the save's: the board's readings in it, none
    // while its series is hidden.
    std::unique_ptr<SaveInSlices> SaveOf(std::FILE* file) const;

    // Starts writing `save` into `path` (null where the file could not be
    // opened, which ends the save at once), its first slice now.
    void Save(std::unique_ptr<SaveInSlices> save, std::string path);
    // The next slice, the one after it posted to the loop; nothing once the
    // save has ended.
    void WriteSlice();
    bool Saving() const { return save_ != nullptr; }

  private:
    void EndSave(bool ok, const std::string& problem = {});

    SaveFace& face_;
    WindowThread& loop_;
    bool slicePosted_ = false;
    History history_;
    RecordView view_;  // over `history_`
    std::string port_;
    std::unique_ptr<SaveInSlices> save_;
    std::string savePath_;
};

}  // namespace history
