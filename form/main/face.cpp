/*
 * Fits labels to the screen, dispatches control events and carries tasks to the window thread,
 * reaching the toolkit through callbacks. Raise looks an event up in the route table and runs the
 * behaviour's member function inside the exception guard; interval box keys take the guard but
 * skip the table.
 */
#include "face.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <utility>

namespace form1 {

LabelFit FitLabel(const ControlDesign& label, int pixelsPerInch, const TextMeasure& measure) {
    const Rect designed = ScaledPlaceInWindow(label, pixelsPerInch);
    const Span span = LabelRoom(label);
    const int roomLeft = Scaled(span.left, pixelsPerInch) + 1;
    const int roomRight = Scaled(span.right, pixelsPerInch) - 1;  // the first pixel past the room

    LabelFit fit{Scaled(label.fontHeight, pixelsPerInch), designed};
    // A 12 pixel font may shrink to (36 + 3) / 4 = 9; the loop stops there even if the text is
    // still too wide.
    const int smallest = SmallestFontPixels(fit.pixels);
    TextMetrics text = measure(fit.pixels);
    while (text.textWidth > roomRight - roomLeft && fit.pixels > smallest) {
        text = measure(--fit.pixels);
    }
    Rect& place = fit.place;
    place.width = std::max({designed.width, text.width, text.textWidth});
    place.height = std::max(designed.height, text.height);
    if (label.align == Align::Right) place.left = designed.Right() - place.width;
    // The outer max wins when the label is wider than its room, so the excess runs over on the
    // right. Label1 at 96 pixels per inch has room from 127 to 212; grown to 70 wide, it starts at
    // 204 - 70 = 134.
    place.left = std::max(roomLeft, std::min(place.left, roomRight - place.width));
    if (const ControlDesign* below = ControlBelow(label)) {
        // A pixel free above the control under it.
        const int floor = ScaledPlaceInWindow(*below, pixelsPerInch).top;
        place.top = std::min(place.top, floor - 1 - place.height);
    }
    return fit;
}

Handler HandlerFor(Control control, Event event) {
    const auto route = std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const Route& r) {
        return r.control == control && r.event == event;
    });
    return route == std::end(kRoutes) ? nullptr : route->handler;
}

void RunGuarded(const std::function<void()>& handler, const ExceptionShower& show) {
    try {
        handler();
    } catch (const std::exception& e) {
        show(e.what());
    } catch (...) {
        show("Unknown exception.");
    }
}

bool Raise(Form1Behaviour& behaviour, Control control, Event event, const ExceptionShower& show) {
    const Handler handler = HandlerFor(control, event);
    if (handler == nullptr) return false;
    RunGuarded([&] { (behaviour.*handler)(); }, show);
    // True even if the handler threw.
    return true;
}

bool IntervalBoxTakes(Form1Behaviour& behaviour, char32_t character, const ExceptionShower& show) {
    RunGuarded([&] { behaviour.ComboBoxTimerKeyPress(character); }, show);
    // The lambda holds this parameter by reference, so a 0 written by the handler shows here.
    return character != 0;
}

TaskQueue::TaskQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void TaskQueue::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // The task is already queued, so a window thread that wakes at once finds it.
    wake_();
}

std::function<void()> TaskQueue::Take() {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return {};
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
}

int EndProgram(int code, const std::weak_ptr<Board>& board) {
    if (!board.expired()) {
        // _Exit runs no destructors and may leave stdio buffers unwritten, so they are flushed
        // first.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace form1
