// Where the window's waits happen: the worker owns the board, and the
// board's operations run there as jobs, one at a time and in the order handed
// over. A job is given the board and nothing else; what it found comes back
// to the window thread as a completion, which carries on with it there. No
// toolkit here: each window says how a task reaches its thread
// (WindowThread), and the behaviour hands its jobs to a Worker (ThreadWorker
// in the programs, a worker the test steps by hand in the tests).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "serial_board.h"

// The window thread as seen from elsewhere: a queue of tasks it runs between
// its events.
class WindowThread {
  public:
    virtual ~WindowThread() = default;

    // Runs `task` on the window thread, after the events already queued
    // there. Called from any thread; never waits for the task.
    virtual void Post(std::function<void()> task) = 0;
};

// The window thread for a thread that outlives what made it (a worker's, a
// log's load): its posts reach the window until the maker cuts the link,
// and none after Cut returns. Shared by the two, the link outlives both.
// Every thread that posts to a window posts through one, cut before the
// window goes, so that no post meets a window that has gone.
class WindowLink {
  public:
    explicit WindowLink(WindowThread& window) : window_(&window) {}
    WindowLink(const WindowLink&) = delete;
    WindowLink& operator=(const WindowLink&) = delete;

    // Posts `task` to the window unless the link is cut; false when it is.
    bool Post(std::function<void()> task);
    // From here on nothing is posted; a post under way ends first.
    void Cut();

  private:
    std::mutex mutex_;
    WindowThread* window_;  // null once cut
};

class Worker {
  public:
    // What a job hands back, to be run on the window thread.
    using Completion = std::function<void()>;
    // Runs away from the window thread, on the worker's board, and may wait
    // as long as the line takes; returns its completion (empty for none).
    using Job = std::function<Completion(Board& board)>;

    virtual ~Worker() = default;

    // Queues `job` behind every job handed over before it.
    virtual void Run(Job job) = 0;

    // The one shape of the window's jobs: `work` takes the board and returns
    // what it found, and `done` takes that on the window thread; an
    // exception `work` throws reaches `failed` there instead. Only `work`
    // runs on the worker, so it is the one that must hold nothing of the
    // window.
    template <typename Work, typename Done, typename Failed>
    void RunOnBoard(Work work, Done done, Failed failed) {
        Run([work = std::move(work), done = std::move(done),
             failed = std::move(failed)](Board& board) -> Completion {
            try {
                return [done, result = work(board)] { done(result); };
            } catch (...) {
                return [failed, error = std::current_exception()] { failed(error); };
            }
        });
    }
};

// A worker on a thread of its own, started with the first job, that owns
// `board` and hands it to its jobs, and whose completions reach the window
// thread through `window`.
//
// Once the worker is gone no completion is posted any more. A job still
// running then is not waited for: its thread is left to finish it, holding
// the board (and with it the board's port) until the job returns, and then
// ends, letting the board go. So closing the window never waits for the
// line's deadline, and a job left running uses only what it holds; the
// programs end their process at once while it does (form1::EndProgram).
class ThreadWorker final : public Worker {
  public:
    ThreadWorker(WindowThread& window, std::shared_ptr<Board> board);
    ~ThreadWorker() override;
    ThreadWorker(const ThreadWorker&) = delete;
    ThreadWorker& operator=(const ThreadWorker&) = delete;

    // An exception that escapes `job` reaches the window thread: the
    // completion posted in its place throws it there. Once stopped, jobs are
    // dropped.
    void Run(Job job) override;

    // From here on no job starts and no completion is posted: the worker's
    // link to the window is cut, a post under way ending first. For a face
    // whose window goes before the worker does (a Win32 window, at
    // WM_NCDESTROY); the worker's end stops it too.
    void Stop();

  private:
    struct State;
    std::shared_ptr<State> state_;
};
