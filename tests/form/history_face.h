// The History window's recording face, for the behaviour's tests: it
// records what the behaviour asked of it, and runs its own loop and its
// window thread's posts only when a test says so.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "form1.h"
#include "history_behaviour.h"

using Log = std::vector<std::string>;

namespace {

// The window thread of the recording face: what is posted waits until the
// test runs it.
class TestThread : public WindowThread {
  public:
    void Post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        posted_.notify_all();
    }
    // Runs what is posted, waiting for it, until `done` holds.
    void RunUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::unique_lock lock(mutex_);
            // A bound only so that a fault fails the test instead of hanging it.
            ASSERT_TRUE(posted_.wait_for(lock, std::chrono::seconds(60), [this] {
                return !tasks_.empty();
            })) << "nothing was posted";
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
        }
    }
    // Waits, running nothing, until at least `count` tasks wait.
    void WaitForPosts(std::size_t count) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(posted_.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return tasks_.size() >= count; }))
            << tasks_.size() << " of " << count << " posted";
    }
    // Runs what waits now, waiting for nothing more.
    void RunWaiting() {
        std::unique_lock lock(mutex_);
        std::deque<std::function<void()>> waiting = std::move(tasks_);
        tasks_.clear();
        lock.unlock();
        for (std::function<void()>& task : waiting) task();
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

// A History window that only records what the behaviour asked of it. Its
// statistics text is changed as the face is told, stretch by stretch, and
// what it is to run on its loop (the statistics, a save's next slice) waits
// until the test runs the loop.
class HistoryFace : public history::HistoryFace {
  public:
    bool shown = false;
    bool selected = false;
    std::string chosen;  // what the file dialog gives

    Log log;
    std::string recordStart;
    std::string statistics;
    std::string copied;
    bool saveEnabled = true;

    bool Shown() const override { return shown; }
    void Show() override {
        log.push_back("show");
        shown = true;
    }
    void SetRecordStartText(const std::string& text) override {
        log.push_back("record start");
        recordStart = text;
    }
    bool StatisticsSelected() const override { return selected; }
    // The table as last shown, and its text changed stretch by stretch.
    history::StatisticsTable table;
    void ShowStatistics(const history::StatisticsTable& shown,
                        const history::TextChange& change) override {
        log.push_back("statistics");
        table = shown;
        statistics.replace(change.before.size(), change.removed.size(), change.inserted);
    }
    std::vector<history::LegendItem> legend;
    int legendSets = 0;
    void SetLegend(const std::vector<history::LegendItem>& items) override {
        legend = items;
        ++legendSets;
    }
    // Legend's room: 7 pixels a character.
    int legendRoom = 1000;
    history::ItemRoom LegendItemRoom() const override {
        return {legendRoom, [](const std::string& text) { return 7 * CharactersOf(text); }};
    }
    void Redraw() override { log.push_back("redraw"); }
    void SetSaveEnabled(bool enabled) override {
        log.push_back(enabled ? "save enabled 1" : "save enabled 0");
        saveEnabled = enabled;
    }
    bool dialogFails = false;                // the file dialogs throw
    std::string offeredFolder, offeredName;  // what the save dialog was offered
    std::string ChooseSaveFile(const std::string& folder, const std::string& name) override {
        log.push_back("choose");
        offeredFolder = folder;
        offeredName = name;
        if (dialogFails) throw std::runtime_error("No dialog.");
        return chosen;
    }
    void SaveEnded(bool ok, const std::string&) override {
        log.push_back(ok ? "saved 1" : "saved 0");
    }
    void Copy(const std::string& text) override { copied = text; }

    std::vector<std::string> chosenLogs;  // what the open dialog gives
    std::string logNote;
    int spanChoice = -1;
    std::map<history::Control, bool> enabled;
    TestThread thread;

    std::vector<std::string> ChooseOpenFiles() override {
        log.push_back("choose log");
        return chosenLogs;
    }
    void SetLogNoteText(const std::string& text) override { logNote = text; }
    static int CharactersOf(const std::string& text) {
        int characters = 0;
        for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return characters;
    }
    void SetSpanChoice(int index) override { spanChoice = index; }
    void SetControlEnabled(history::Control control, bool on) override { enabled[control] = on; }

    // What the window thread posts waits in the face's own loop, each post
    // logged; what other threads post (a log's load) waits in `thread`.
    void Post(std::function<void()> task) override {
        if (std::this_thread::get_id() != windowThread_) {
            thread.Post(std::move(task));
            return;
        }
        log.push_back("post");
        loop_.push_back(std::move(task));
    }
    // Whether something waits in the face's own loop.
    bool Waiting() const { return !loop_.empty(); }

    // The face's own loop: runs what waits, until nothing does.
    void RunLoop(history::HistoryBehaviour&) {
        while (!loop_.empty()) {
            std::function<void()> task = std::move(loop_.front());
            loop_.pop_front();
            task();
        }
    }

  private:
    std::thread::id windowThread_ = std::this_thread::get_id();
    std::deque<std::function<void()>> loop_;
};

}  // namespace
