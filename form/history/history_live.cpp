/*
 * Gathers readings into one record with a view over it, and writes a save of them in slices. Save
 * takes the writer, WriteSlice posts itself to the loop until no slice is left, and EndSave lets
 * the writer go and tells the window.
 */
#include "history_live.h"

#include <utility>

#include "history_design.h"

namespace history {

LiveRecord::LiveRecord(SaveFace& face, WindowThread& loop)
    : face_(face), loop_(loop), view_(kSpanAtStart) {
    // Series 0, which SetPort and SaveOf rely on; its name is empty until SetPort.
    view_.AddSeries(history_, port_);
}

bool LiveRecord::SetPort(std::string port) {
    if (port == port_) return false;
    port_ = std::move(port);
    view_.Rename(0, port_);
    return true;
}

void LiveRecord::Add(const Reading* reading, const std::string& referenceText,
                     const std::string& supplyText, WallClock::time_point wall,
                     SteadyClock::time_point steady) {
    history_.Add(reading, referenceText, supplyText, wall, steady);
}

std::unique_ptr<SaveInSlices> LiveRecord::SaveOf(std::FILE* file) const {
    const auto [from, to] =
        view_.SeriesAt(0).shown ? view_.EntriesOf(0) : std::pair<std::uint64_t, std::uint64_t>{};
    return std::make_unique<CsvSave>(history_, from, to, file, port_);
}

void LiveRecord::Save(std::unique_ptr<SaveInSlices> save, std::string path) {
    savePath_ = std::move(path);
    if (!save) {
        EndSave(false);
        return;
    }
    save_ = std::move(save);
    face_.SetSaveEnabled(false);
    WriteSlice();
}

void LiveRecord::WriteSlice() {
    if (!save_) return;
    if (save_->WriteSlice()) {
        // A call made while a task waits writes its slice but posts no second one.
        if (slicePosted_) return;
        slicePosted_ = true;
        loop_.Post([this] {
            // Cleared first, or the call below could not post the next slice.
            slicePosted_ = false;
            WriteSlice();
        });
    } else {
        const bool ok = save_->Finish();
        EndSave(ok, save_->Problem());
    }
}

void LiveRecord::EndSave(bool ok, const std::string& problem) {
    // Dropped before the face is told, so Saving() is already false in its callbacks.
    save_.reset();
    face_.SetSaveEnabled(true);
    if (ok) {
        face_.SetLogNoteText("Saved as " + savePath_ + ".");
    } else {
        face_.SetRecordStartText(problem.empty() ? "Could not write " + savePath_ + "." : problem);
    }
    face_.SaveEnded(ok, savePath_);
}

}  // namespace history
