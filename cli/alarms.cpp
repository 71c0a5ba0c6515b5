/*
 * Writes each alarm event as a line and, if a program is set, runs it for the event, one run at a
 * time for each board. Tell hands the event to Add, which queues it in its board's lane and starts
 * it at once if nothing runs there. After that the lanes move on only when Tend is called: it
 * takes in ended programs, kills those past their deadline and starts the next event. EndAll kills
 * what runs and drops what waits.
 */
#include "alarms.h"

#include "errors.h"
#include "options.h"

namespace cli {

namespace {

// How often a running program is looked at: an end is taken in within this,
// and the next event of its board started.
constexpr std::chrono::milliseconds kLookPeriod{50};

}  // namespace

Environment AlarmEnvironment(const AlarmEvent& event) {
    return {{"YKT7410_PORT", event.board},          {"YKT7410_TIME", Iso8601(event.time)},
            {"YKT7410_VALUE", event.valueText},     {"YKT7410_LIMIT", Celsius4Text(event.limit)},
            {"YKT7410_SIDE", SideWord(event.side)}, {"YKT7410_EVENT", ChangeName(event.change)}};
}

AlarmPrograms::AlarmPrograms(std::string program, LineSink& err,
                             Schedule::Clock::time_point (*now)(), Start start)
    : program_(std::move(program)), err_(err), now_(now), start_(std::move(start)) {}

// Ends running programs without a word, unlike EndAll.
AlarmPrograms::~AlarmPrograms() {
    for (auto& [board, lane] : lanes_)
        if (lane.running) lane.running->Kill();
}

void AlarmPrograms::Say(const std::string& board, const std::string& text) {
    cli::Say(err_, "--on-alarm " + program_ + " for " + board + ": " + text);
}

// The limit counts waiting events only, not the one whose program runs. At the limit the new event
// is dropped and the older ones keep their places.
void AlarmPrograms::Add(const AlarmEvent& event) {
    Lane& lane = lanes_[event.board];
    if (lane.waiting.size() >= kMostWaiting) {
        Say(event.board, std::to_string(kMostWaiting) + " events wait already; the " +
                             ChangeName(event.change) + " of the " + LimitName(event.side) +
                             " alarm at " + Iso8601(event.time) + " is dropped.");
        return;
    }
    lane.waiting.push_back(event);
    if (!lane.running) StartNext(event.board, lane);
}

// A failed start uses up its event, so the loop goes on to the next one. It ends with a program
// running or the queue empty; hence events wait only behind a running program.
void AlarmPrograms::StartNext(const std::string& board, Lane& lane) {
    while (!lane.running && !lane.waiting.empty()) {
        const AlarmEvent event = std::move(lane.waiting.front());
        lane.waiting.pop_front();
        std::string error;
        lane.running = start_(program_, AlarmEnvironment(event), error);
        if (!lane.running) {
            Say(board, "cannot run it: " + error + ".");
            continue;
        }
        lane.deadline = now_() + kLongest;
    }
}

void AlarmPrograms::Tend() {
    for (auto& [board, lane] : lanes_) {
        if (!lane.running) continue;
        std::string failure;
        // The end is asked for before the deadline, so a program that finished late but before
        // this look is told by its own result, not as an overrun.
        if (lane.running->Ended(failure)) {
            if (!failure.empty()) Say(board, "it " + failure + ".");
        } else if (now_() >= lane.deadline) {
            lane.running->Kill();
            Say(board,
                "it still ran after " + std::to_string(kLongest.count()) + " s and was ended.");
        } else {
            continue;
        }
        // StartNext does nothing while running is set, so the reset must come first.
        lane.running.reset();
        StartNext(board, lane);
    }
}

// Looking at running alone is enough, since no lane is left with events waiting and nothing
// running.
bool AlarmPrograms::Busy() const {
    for (const auto& [board, lane] : lanes_)
        if (lane.running) return true;
    return false;
}

Schedule::Clock::time_point AlarmPrograms::NextLook() const { return now_() + kLookPeriod; }

void AlarmPrograms::EndAll() {
    for (auto& [board, lane] : lanes_) {
        if (lane.running) {
            lane.running->Kill();
            lane.running.reset();
            Say(board, "it was ended, as the run is over.");
        }
        if (!lane.waiting.empty())
            Say(board, std::to_string(lane.waiting.size()) +
                           (lane.waiting.size() == 1 ? " event" : " events") +
                           " waiting for it are dropped, as the run is over.");
        lane.waiting.clear();
    }
}

AlarmOutput::AlarmOutput(const std::string& program, LineSink& err,
                         Schedule::Clock::time_point (*now)())
    : err_(err) {
    // Without a program name programs_ stays empty, and Tell only writes the line.
    if (!program.empty()) programs_.emplace(program, err, now);
}

void AlarmOutput::Tell(const AlarmEvent& event) {
    err_.WriteWeighed(event.change == AlarmChange::Trip ? Weight::Warning : Weight::Notice,
                      std::string(kProgramName) + ": " + AlarmEventText(event) + "\n");
    if (programs_) programs_->Add(event);
}

}  // namespace cli
