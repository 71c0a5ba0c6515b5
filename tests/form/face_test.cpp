// What the two windows share below their toolkits (face.h), without a
// window: a label's fit against fake text metrics, the route of each event
// to its handler, the handler guard, the queue of posted tasks and the
// program's end with a job left running.
#include "face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alarm_face.h"
#include "fake_face.h"
#include "form1_design.h"
#include "scripted.h"
#include "window_alarms.h"

using form1::Control;
using form1::Event;
using form_test::FakeFace;
using form_test::ScriptedBoard;
using form_test::SteppedWorker;

namespace {

// A label's text as a toolkit would measure it: `widthPerPixel` pixels
// across for each pixel of font height, `height` high whatever the font.
// Every height asked for is noted.
struct FakeText {
    int widthPerPixel;
    int height;
    std::vector<int> asked;

    form1::TextMeasure Measure() {
        return [this](int pixels) {
            asked.push_back(pixels);
            const int width = widthPerPixel * pixels;
            return form1::TextMetrics{width, width, height};
        };
    }
};

// The places below follow from the design table. Label1 ("Time Interval",
// right-aligned) sits at 143,126 (61 x 13) in the window, between Auto Read
// (right edge 126) and the interval box (left edge 213): at 100 % its text
// may take 127..212, 85 pixels. LabelCode1 sits at 289,74 (39 x 13) between
// LabelCh1 (right edge 252) and LabelVolt1 (left edge 350). Label3 sits at
// 32,182, sized by its text, with EditVref under it at 198.
struct FitCase {
    const char* name;
    const char* label;
    int pixelsPerInch;
    int widthPerPixel;
    int height;
    std::vector<int> asked;  // the font heights measured, in order
    form1::Rect place;
};
void PrintTo(const FitCase& row, std::ostream* out) { *out << row.name; }

class LabelFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(LabelFit, FitsTheTextIntoItsRoom) {
    const FitCase& c = GetParam();
    FakeText text{c.widthPerPixel, c.height, {}};
    const form1::LabelFit fit =
        form1::FitLabel(*form1::DesignOf(c.label), c.pixelsPerInch, text.Measure());
    EXPECT_EQ(text.asked, c.asked);
    EXPECT_EQ(fit.pixels, c.asked.back());
    EXPECT_EQ(fit.place, c.place);
}

INSTANTIATE_TEST_SUITE_P(
    Form1, LabelFit,
    ::testing::Values(
        // 48 pixels across: the designed place stands.
        FitCase{"TextWithinItsPlace", "Label1", 96, 4, 13, {12}, {143, 126, 61, 13}},
        // 72 across: wider to the left, its right edge kept at 204.
        FitCase{"RightAlignedGrowsLeft", "Label1", 96, 6, 13, {12}, {132, 126, 72, 13}},
        // 96 and 88 are too wide for 85; 80 fits, moved right into the room.
        FitCase{"SmallerFontUntilItFits", "Label1", 96, 8, 13, {12, 11, 10}, {127, 126, 80, 13}},
        // Still 90 wide at the smallest font, 9 pixels: it stops there, its
        // left edge on the room's.
        FitCase{"NoSmallerThanThreeQuarters",
                "Label1",
                96,
                10,
                13,
                {12, 11, 10, 9},
                {127, 126, 90, 13}},
        // 72 across from 289 would reach past 349: moved left to end there.
        FitCase{
            "LeftAlignedMovedBackIntoItsRoom", "LabelCode1", 96, 6, 13, {12}, {277, 74, 72, 13}},
        // 20 high from 182 would reach the edit at 198: up to end at 196.
        FitCase{"TallTextStaysAPixelAboveTheControlUnderIt",
                "Label3",
                96,
                5,
                20,
                {12},
                {32, 177, 60, 20}},
        FitCase{"TextThatClearsTheControlUnderIt", "Label3", 96, 5, 15, {12}, {32, 182, 60, 15}},
        // At 200 %: designed at 286,252 (122 x 26), room 253..425, right
        // edge 408.
        FitCase{"TwiceTheDesignsPixels", "Label1", 192, 6, 26, {24}, {264, 252, 144, 26}},
        // 150 % rounds each edge: 143 * 1.5 = 214.5 to 215, 204 * 1.5 = 306.
        FitCase{"HalfPixelsRoundAwayFromZero", "Label1", 144, 3, 20, {18}, {215, 189, 91, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

// A label's place within its parent is its place in the window less the
// parent's scaled corner, so controls meeting in the design meet on screen.
TEST(Form1, PlacesWithinTheParentAtEachScale) {
    struct Row {
        const char* control;
        int pixelsPerInch;
        form1::Rect inParent;
        form1::Rect origin;
    };
    for (const Row& row : {
             // Within GroupBox2, itself within Values: the window's 16,106.
             Row{"Label1", 96, {127, 20, 61, 13}, {16, 106, 0, 0}},
             // 150 %: the window's 215,189 less GroupBox2's 24,159.
             Row{"Label1", 144, {191, 30, 91, 20}, {24, 159, 0, 0}},
             // A control of the window itself.
             Row{"Exit", 192, {624, 484, 150, 50}, {0, 0, 0, 0}},
         }) {
        SCOPED_TRACE(std::string(row.control) + " at " + std::to_string(row.pixelsPerInch));
        const form1::ControlDesign& design = *form1::DesignOf(row.control);
        EXPECT_EQ(form1::ScaledPlaceInParent(design, row.pixelsPerInch), row.inParent);
        EXPECT_EQ(form1::ParentOrigin(design, row.pixelsPerInch), row.origin);
    }
}

// The calls a handler may make first, named as the rows below name them;
// the one named in `failAt` throws, with its name as the exception's text.
struct Calls {
    std::vector<std::string> made;
    std::string failAt;

    void Make(const char* name) {
        made.push_back(name);
        if (failAt == name) throw std::runtime_error(name);
    }
};

class CallingFace : public FakeFace {
  public:
    explicit CallingFace(Calls& calls) : calls_(calls) {}
    bool AutoReadTicked() const override {
        calls_.Make("ticked?");
        return FakeFace::AutoReadTicked();
    }
    int SelectedIntervalIndex() const override {
        calls_.Make("interval?");
        return FakeFace::SelectedIntervalIndex();
    }
    void DisarmTimer() override {
        calls_.Make("disarm");
        FakeFace::DisarmTimer();
    }
    void Terminate() override {
        calls_.Make("terminate");
        FakeFace::Terminate();
    }
    void ShowHistory() override {
        calls_.Make("history");
        FakeFace::ShowHistory();
    }

  private:
    Calls& calls_;
};

class CallingWorker : public SteppedWorker {
  public:
    CallingWorker(Board& board, Calls& calls) : SteppedWorker(board), calls_(calls) {}
    void Run(Job job) override {
        calls_.Make("run");
        SteppedWorker::Run(std::move(job));
    }

  private:
    Calls& calls_;
};

class CallingAlarmFace : public form_test::FakeAlarmFace {
  public:
    explicit CallingAlarmFace(Calls& calls) : calls_(calls) {}
    std::optional<LimitsEntry> AskLimits(const LimitsEntry& entry,
                                         const std::string& problem) override {
        calls_.Make("limits dialog");
        return FakeAlarmFace::AskLimits(entry, problem);
    }

  private:
    Calls& calls_;
};

// Each event a face reports reaches the behaviour's handler for it, seen by
// what that handler does; any other event runs no handler.
class Events : public ::testing::Test {
  protected:
    Events() { behaviour.SetAlarms(&alarms); }

    // Detection found the board: Auto Read ticked, Timer1 running at 1 s.
    void OnBoard() {
        board.detections.push_back(form_test::FoundOn("COM4"));
        Raise(Control::Form1, Event::Show);
        worker.FinishAll();
        ASSERT_TRUE(behaviour.TimerRunning());
        face.log.clear();
    }
    bool Raise(Control control, Event event) {
        return form1::Raise(behaviour, control, event,
                            [this](const std::string& text) { shown.push_back(text); });
    }

    Calls calls;
    CallingFace face{calls};
    ScriptedBoard board;
    CallingWorker worker{board, calls};
    CallingAlarmFace alarmFace{calls};
    WindowAlarms alarms{alarmFace, alarmFace};
    std::string portListError;  // thrown by the port list when set
    Form1Behaviour behaviour{face,
                             [this] {
                                 if (!portListError.empty()) {
                                     throw std::runtime_error(portListError);
                                 }
                                 return PortNameList{"COM4"};
                             },
                             worker};
    std::vector<std::string> shown;
};

// Every route, with the first call its handler makes.
struct RouteCase {
    const char* name;
    Control control;
    Event event;
    const char* firstCall;  // nullptr: it makes none
    bool runsAgain = true;  // FormShow runs once
};
void PrintTo(const RouteCase& row, std::ostream* out) { *out << row.name; }
const RouteCase kRouteCases[] = {
    {"AutoRead", Control::CheckBoxAutoConvert, Event::Click, "ticked?"},
    {"Interval", Control::ComboBoxTimer, Event::Change, "interval?"},
    {"Read", Control::Read, Event::Click, "run"},
    {"Exit", Control::Exit, Event::Click, "terminate"},
    {"Show", Control::Form1, Event::Show, "disarm", false},
    {"Close", Control::Form1, Event::Close, nullptr},
    {"Timer", Control::Timer1, Event::Timer, "run"},
    {"History", Control::History, Event::Click, "history"},
    {"Limits", Control::Limits, Event::Click, "limits dialog"},
};

using RoutePair = std::pair<Control, Event>;

// What the design says the user acts on: a button or the check box is
// clicked, the interval box changed, a command chosen; the window is shown
// and closed, and Timer1 ticks. Nothing else raises an event.
std::vector<RoutePair> DesignedEvents() {
    std::vector<RoutePair> events{{Control::Form1, Event::Show},
                                  {Control::Form1, Event::Close},
                                  {Control::Timer1, Event::Timer}};
    for (const form1::ControlDesign& design : form1::kControls) {
        if (design.kind == form1::Kind::Button || design.kind == form1::Kind::CheckBox)
            events.push_back({design.control, Event::Click});
        if (design.kind == form1::Kind::ComboBox) events.push_back({design.control, Event::Change});
    }
    for (const form1::CommandDesign& command : form1::kCommands)
        events.push_back({command.control, Event::Click});
    std::sort(events.begin(), events.end());
    return events;
}

TEST(Routes, EachEventOfTheDesignHasExactlyOneHandler) {
    std::vector<RoutePair> routed;
    for (const form1::Route& route : form1::kRoutes) {
        EXPECT_NE(route.handler, nullptr);
        routed.push_back({route.control, route.event});
    }
    std::sort(routed.begin(), routed.end());
    EXPECT_EQ(routed, DesignedEvents());

    // The rows of RouteGuard try every route.
    std::vector<RoutePair> tried;
    for (const RouteCase& row : kRouteCases) tried.push_back({row.control, row.event});
    std::sort(tried.begin(), tried.end());
    EXPECT_EQ(tried, routed);
}

class RouteGuard : public Events, public ::testing::WithParamInterface<RouteCase> {};

// Raised, a route runs its handler under the guard: the exception its first
// call throws is shown, goes no further, and the handler stops there,
// leaving nothing half done; raised again, it runs as usual.
TEST_P(RouteGuard, RunsItsHandlerUnderTheGuard) {
    const RouteCase& row = GetParam();
    if (row.firstCall == nullptr) {
        // The close box asks nothing of anyone: seen by a reading that no
        // longer starts.
        EXPECT_TRUE(Raise(row.control, row.event));
        EXPECT_TRUE(Raise(Control::Read, Event::Click));
        EXPECT_TRUE(calls.made.empty());
        EXPECT_TRUE(shown.empty());
        return;
    }
    calls.failAt = row.firstCall;
    bool raised = false;
    EXPECT_NO_THROW(raised = Raise(row.control, row.event));
    EXPECT_TRUE(raised);
    EXPECT_EQ(shown, std::vector<std::string>{row.firstCall});
    EXPECT_EQ(calls.made, std::vector<std::string>{row.firstCall});
    EXPECT_FALSE(face.busy);

    calls = {};
    EXPECT_TRUE(Raise(row.control, row.event));
    EXPECT_EQ(!calls.made.empty() && calls.made.front() == row.firstCall, row.runsAgain);
    EXPECT_EQ(shown.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Form1, RouteGuard, ::testing::ValuesIn(kRouteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Events, ShowStartsDetection) {
    EXPECT_TRUE(Raise(Control::Form1, Event::Show));
    EXPECT_TRUE(behaviour.Detecting());
    EXPECT_EQ(worker.Pending(), 1u);
}

TEST_F(Events, ReadAndTimerTakeAReading) {
    ASSERT_NO_FATAL_FAILURE(OnBoard());
    for (const auto& [control, event] :
         {RoutePair{Control::Read, Event::Click}, RoutePair{Control::Timer1, Event::Timer}}) {
        EXPECT_TRUE(Raise(control, event));
        EXPECT_TRUE(behaviour.ReadingInFlight());
        worker.FinishAll();
    }
    EXPECT_EQ(board.conversionsAsked, 2);
}

TEST_F(Events, AutoReadAndIntervalDriveTheTimer) {
    ASSERT_NO_FATAL_FAILURE(OnBoard());
    face.selected = 3;
    EXPECT_TRUE(Raise(Control::ComboBoxTimer, Event::Change));
    face.ticked = false;
    EXPECT_TRUE(Raise(Control::CheckBoxAutoConvert, Event::Click));
    EXPECT_EQ(face.log, (std::vector<std::string>{"arm 3000", "disarm"}));
}

TEST_F(Events, ExitAndCloseEndTheWindow) {
    ASSERT_NO_FATAL_FAILURE(OnBoard());
    EXPECT_TRUE(Raise(Control::Read, Event::Click));
    EXPECT_TRUE(Raise(Control::Form1, Event::Close));
    // Closed: the reading's end shows nothing, and no reading starts.
    worker.FinishAll();
    EXPECT_TRUE(face.log.empty());
    EXPECT_TRUE(Raise(Control::Read, Event::Click));
    EXPECT_EQ(worker.Pending(), 0u);
    EXPECT_TRUE(Raise(Control::Exit, Event::Click));
    EXPECT_EQ(face.log, (std::vector<std::string>{"terminate"}));
}

TEST_F(Events, TheCommandsOpenTheHistoryWindowAndTheLimitsDialog) {
    EXPECT_TRUE(Raise(Control::History, Event::Click));
    EXPECT_EQ(face.log, (std::vector<std::string>{"history"}));
    alarmFace.answers.push_back(LimitsEntry{"", "30", "", true});
    EXPECT_TRUE(Raise(Control::Limits, Event::Click));
    EXPECT_EQ(alarmFace.asked.size(), 1u);
    EXPECT_TRUE(alarms.SoundOn());
}

TEST_F(Events, OtherEventsRunNoHandler) {
    ASSERT_NO_FATAL_FAILURE(OnBoard());
    const RoutePair others[] = {
        {Control::Read, Event::Change},         {Control::Exit, Event::Close},
        {Control::ComboBoxTimer, Event::Click}, {Control::Timer1, Event::Click},
        {Control::Form1, Event::Click},         {Control::Label1, Event::Click},
        {Control::EditVref, Event::Change},     {Control::CheckBoxAutoConvert, Event::Timer},
        {Control::History, Event::Show},
    };
    calls = {};
    for (const auto& [control, event] : others) {
        SCOPED_TRACE(form1::DesignOf(control) ? form1::DesignOf(control)->name : "not drawn");
        EXPECT_FALSE(Raise(control, event));
        EXPECT_EQ(form1::HandlerFor(control, event), nullptr);
    }
    EXPECT_EQ(worker.Pending(), 0u);
    EXPECT_TRUE(face.log.empty());
    EXPECT_TRUE(calls.made.empty());
}

// A handler's exception stops at the guard and is shown; the next event is
// answered as usual.
TEST_F(Events, HandlerExceptionIsShownAndGoesNoFurther) {
    portListError = "no port list today";
    bool raised = false;
    EXPECT_NO_THROW(raised = Raise(Control::Form1, Event::Show));
    EXPECT_TRUE(raised);
    EXPECT_EQ(shown, std::vector<std::string>{"no port list today"});
    EXPECT_FALSE(face.busy);
    face.ticked = true;
    face.log.clear();
    EXPECT_TRUE(Raise(Control::CheckBoxAutoConvert, Event::Click));
    EXPECT_EQ(face.log, (std::vector<std::string>{"arm 1000"}));
    EXPECT_EQ(shown.size(), 1u);
}

TEST(Form1, GuardShowsWhatEscapesAHandler) {
    struct Row {
        const char* name;
        std::function<void()> handler;
        std::vector<std::string> shown;
    };
    const Row rows[] = {
        {"returns", [] {}, {}},
        {"std::exception",
         [] { throw std::runtime_error("no port list today"); },
         {"no port list today"}},
        {"anything else", [] { throw 42; }, {"Unknown exception."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> shown;
        EXPECT_NO_THROW(form1::RunGuarded(row.handler,
                                          [&](const std::string& text) { shown.push_back(text); }));
        EXPECT_EQ(shown, row.shown);
    }
}

// The queue the Win32 window drains one task per posted message.
TEST(TaskQueue, OneTaskAtATimeInTheOrderPosted) {
    int wakes = 0;
    form1::TaskQueue queue([&] { ++wakes; });
    std::vector<int> ran;
    EXPECT_FALSE(queue.Take());
    for (int i = 0; i < 3; ++i) queue.Post([&ran, i] { ran.push_back(i); });
    EXPECT_EQ(wakes, 3);
    // A task may post: the queue is not held while it runs.
    queue.Post([&] {
        ran.push_back(3);
        queue.Post([&] { ran.push_back(4); });
    });
    while (std::function<void()> task = queue.Take()) task();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(wakes, 5);
}

TEST(TaskQueue, PostsFromOtherThreadsArriveWholeAndInOrder) {
    constexpr int kEach = 2000;
    std::atomic<int> wakes{0};
    form1::TaskQueue queue([&] { ++wakes; });
    std::vector<std::pair<int, int>> ran;
    std::vector<std::thread> posters;
    for (int thread = 0; thread < 2; ++thread) {
        posters.emplace_back([&, thread] {
            for (int i = 0; i < kEach; ++i)
                queue.Post([&ran, thread, i] { ran.push_back({thread, i}); });
        });
    }
    // Drained on this thread while the others post.
    int next[2] = {0, 0};
    bool inOrder = true;
    while (ran.size() < 2 * kEach) {
        if (std::function<void()> task = queue.Take()) {
            task();
            const auto [thread, i] = ran.back();
            inOrder = inOrder && i == next[thread]++;
        }
    }
    for (std::thread& poster : posters) poster.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(wakes, 2 * kEach);
    EXPECT_FALSE(queue.Take());
}

// The window thread for a worker whose completions are never run.
class NowhereThread : public WindowThread {
  public:
    void Post(std::function<void()>) override {}
};

// A window thread that only says when the first completion reaches it: its
// job is over by then.
class FirstPostThread : public WindowThread {
  public:
    void Post(std::function<void()>) override {
        if (!posted_) {
            posted_ = true;
            first_.set_value();
        }
    }
    void Wait() { first_.get_future().wait(); }

  private:
    bool posted_ = false;
    std::promise<void> first_;
};

// A board that says when it goes.
class BoardThatTellsItsEnd : public ScriptedBoard {
  public:
    explicit BoardThatTellsItsEnd(std::promise<void>& gone) : gone_(gone) {}
    ~BoardThatTellsItsEnd() override { gone_.set_value(); }

  private:
    std::promise<void>& gone_;
};

// The worker owns its board: a job still running when the worker goes keeps
// it until the job returns, and then lets it go.
TEST(ThreadWorker, AJobLeftRunningHoldsTheBoardUntilItEnds) {
    std::promise<void> gone;
    auto board = std::make_shared<BoardThatTellsItsEnd>(gone);
    const std::weak_ptr<Board> watched = board;
    NowhereThread window;
    std::promise<void> started;
    std::promise<void> release;
    TransferError afterTheWorker = TransferError::None;
    {
        ThreadWorker worker(window, std::move(board));
        worker.Run([&](Board& held) -> Worker::Completion {
            started.set_value();
            release.get_future().wait();
            // The worker is gone by now: the board must still be there, and
            // answer as its script says.
            afterTheWorker = held.Convert().error;
            return {};
        });
        started.get_future().wait();
    }
    EXPECT_FALSE(watched.expired()) << "the board went with the worker, under its job";
    release.set_value();
    ASSERT_EQ(gone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the board was never let go";
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(afterTheWorker, TransferError::TimedOut);
}

// A window thread that counts what reaches it.
class CountingThread : public WindowThread {
  public:
    void Post(std::function<void()>) override { ++posts; }
    std::atomic<int> posts{0};
};

// Stopped while a job runs (a Win32 window gone before its worker), the
// worker posts nothing more: the job's completion goes unposted, and its
// thread lets the board go.
TEST(ThreadWorker, StoppedItPostsNothingMore) {
    std::promise<void> gone;
    auto board = std::make_shared<BoardThatTellsItsEnd>(gone);
    CountingThread window;
    std::promise<void> started;
    std::promise<void> release;
    ThreadWorker worker(window, std::move(board));
    worker.Run([&](Board&) -> Worker::Completion {
        started.set_value();
        release.get_future().wait();
        return [] {};
    });
    started.get_future().wait();
    worker.Stop();
    release.set_value();
    ASSERT_EQ(gone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the board was never let go";
    EXPECT_EQ(window.posts, 0);
}

TEST(EndProgram, ReturnsTheCodeWithNoJobLeftRunning) {
    const std::weak_ptr<Board> none;
    EXPECT_EQ(form1::EndProgram(3, none), 3);
    // A worker whose job had ended when it went: its board went with it.
    auto board = std::make_shared<ScriptedBoard>();
    const std::weak_ptr<Board> watched = board;
    FirstPostThread window;
    {
        ThreadWorker worker(window, std::move(board));
        worker.Run([](Board&) -> Worker::Completion { return [] {}; });
        window.Wait();
    }
    EXPECT_EQ(form1::EndProgram(4, watched), 4);
}

#if GTEST_HAS_DEATH_TEST
// A job still waiting on the board when the window has gone: the program
// ends at once with its code, the job's wait cut short with it.
TEST(EndProgramDeathTest, EndsAtOnceWithAJobLeftRunning) {
    EXPECT_EXIT(
        {
            auto board = std::make_shared<ScriptedBoard>();
            const std::weak_ptr<Board> watched = board;
            NowhereThread window;
            std::promise<void> started;
            std::promise<void> never;
            std::shared_future<void> wait = never.get_future().share();
            {
                ThreadWorker worker(window, std::move(board));
                worker.Run([&started, wait](Board&) -> Worker::Completion {
                    started.set_value();
                    wait.wait();
                    return {};
                });
                started.get_future().wait();
            }
            form1::EndProgram(7, watched);
        },
        ::testing::ExitedWithCode(7), "");
}
#endif

}  // namespace
