#include "worker.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

bool WindowLink::Post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr) return false;
    window_->Post(std::move(task));
    return true;
}

void WindowLink::Cut() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
}

// Shared by the worker and its thread, so the thread may outlive the worker.
struct ThreadWorker::State {
    explicit State(WindowThread& w) : window(w) {}

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    // Cut once the worker is stopped or gone: no more completions are posted.
    WindowLink window;
    bool stopped = false;
    // Only the thread uses it, through its jobs; it lets it go once it ends.
    std::shared_ptr<Board> board;
    bool running = false;  // a job is under way
    std::thread thread;

    void Loop();
};

void ThreadWorker::State::Loop() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopped || !jobs.empty(); });
        if (stopped) return;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        running = true;
        lock.unlock();

        Completion done;
        try {
            done = job(*board);
        } catch (...) {
            done = [error = std::current_exception()] { std::rethrow_exception(error); };
        }
        job = nullptr;

        lock.lock();
        running = false;
        if (done) window.Post(std::move(done));
        if (stopped) {
            // Left running by a worker stopped or gone; the completion goes
            // unposted, and this thread ends here with the board.
            lock.unlock();
            done = nullptr;
            board.reset();
            return;
        }
    }
}

ThreadWorker::ThreadWorker(WindowThread& window, std::shared_ptr<Board> board)
    : state_(std::make_shared<State>(window)) {
    state_->board = std::move(board);
}

void ThreadWorker::Stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->window.Cut();
        state_->stopped = true;
        state_->jobs.clear();
    }
    state_->wake.notify_all();
}

ThreadWorker::~ThreadWorker() {
    Stop();
    bool jobRunning = false;
    {
        std::lock_guard lock(state_->mutex);
        jobRunning = state_->running;
    }
    if (!state_->thread.joinable()) return;
    if (jobRunning) {
        // The thread keeps the state alive and ends once its job returns.
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

void ThreadWorker::Run(Job job) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->jobs.push_back(std::move(job));
    if (!state_->thread.joinable()) {
        state_->thread = std::thread([state = state_] { state->Loop(); });
    }
    state_->wake.notify_one();
}
