// The History window's live record and its save: the readings the main
// window takes, with the board's port, and the save under way, written a
// slice at a time on the window's loop (of a stretch of the live record, or
// an opened log's own lines), with what it says when the file could not be
// written.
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

    // A reading with its voltage texts, or a failed reading (null).
    void Add(const Reading* reading, const std::string& referenceText,
             const std::string& supplyText, WallClock::time_point wall,
             SteadyClock::time_point steady);
    // The board's port as the user knows it, for the saved csv's port field.
    void SetPort(std::string port) { port_ = std::move(port); }
    History& Record() { return history_; }
    const History& Record() const { return history_; }

    // The save of `stretch` of the live record into `file` (open for
    // writing), which becomes the save's.
    std::unique_ptr<SaveInSlices> SaveOf(const Stretch& stretch, std::FILE* file) const;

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
    std::string port_;
    std::unique_ptr<SaveInSlices> save_;
    std::string savePath_;
};

}  // namespace history
