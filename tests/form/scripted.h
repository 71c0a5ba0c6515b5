// A board that answers from a script, and a worker that the test steps by
// hand: a job runs only when the test says so, on the test's own thread, and
// its completion right after it, as the window thread would run it.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "serial_board.h"
#include "worker.h"

namespace form_test {

class ScriptedBoard : public Board {
  public:
    // What the next calls give, in order; once a script has run out,
    // Detect finds nothing and Convert fails as a silent board does.
    std::deque<Detection> detections;
    std::deque<Conversion> conversions;
    // Thrown by the next Detect or Convert instead of an answer, when set.
    std::string throwNext;

    std::vector<PortNameList> detected;  // the port list of each Detect
    int conversionsAsked = 0;
    int releases = 0;

    Detection Detect(const PortNameList& ports) override {
        detected.push_back(ports);
        Throw();
        if (detections.empty()) return {};
        Detection next = detections.front();
        detections.pop_front();
        return next;
    }
    Conversion Convert() override {
        ++conversionsAsked;
        Throw();
        if (conversions.empty()) return {false, {}, TransferError::TimedOut, 0};
        Conversion next = conversions.front();
        conversions.pop_front();
        return next;
    }
    void Release() override { ++releases; }

  private:
    void Throw() {
        if (throwNext.empty()) return;
        const std::string what = std::exchange(throwNext, {});
        throw std::runtime_error(what);
    }
};

// The board found on `port`, the only port tried.
inline Detection FoundOn(const std::string& port) {
    return {true, port, {{port, ProbeOutcome::Found, PortOpenError::None}}};
}
inline Conversion Sample(std::uint8_t low, std::uint8_t high) {
    return {true, {low, high}, TransferError::None, 0};
}
inline Conversion Failure(TransferError error) { return {false, {}, error, 0}; }

class SteppedWorker : public Worker {
  public:
    // Its jobs are given `board`.
    explicit SteppedWorker(Board& board) : board_(board) {}

    void Run(Job job) override { jobs_.push_back(std::move(job)); }

    std::size_t Pending() const { return jobs_.size(); }

    // Runs the oldest job and then its completion; false with none queued.
    // An exception from the completion reaches the caller, as it reaches the
    // window's handler guard.
    bool Finish() {
        if (jobs_.empty()) return false;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        if (Completion done = job(board_)) done();
        return true;
    }
    // Finishes jobs until none is left, those queued meanwhile included.
    void FinishAll() {
        while (Finish()) {
        }
    }

  private:
    Board& board_;
    std::deque<Job> jobs_;
};

}  // namespace form_test
