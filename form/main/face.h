// What both faces of the main window do without their toolkit: fit a label's
// text into its room, route a control's event to its handler, guard the
// handlers, queue the tasks posted to the window thread and end the program.
// A face keeps only what needs its toolkit: it creates the controls, measures
// text, applies places, connects events and posts to its thread.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "form1.h"
#include "form1_design.h"
#include "worker.h"

namespace form1 {

// What a face's toolkit says of a label's text in its font at some pixel
// height.
struct TextMetrics {
    int textWidth = 0;  // across the glyphs: what must fit the label's room
    int width = 0;      // the label's width for it, at least textWidth
    int height = 0;     // the label's height for it
};
using TextMeasure = std::function<TextMetrics(int pixels)>;

// A label's font height and place in the window, both in screen pixels.
struct LabelFit {
    int pixels = 0;
    Rect place;
};

// Fits the text of `label` as the design lays down, on a screen of
// `pixelsPerInch`: the label keeps its designed place and grows where its
// text needs more room (away from the edge the text is aligned to, a
// right-aligned label keeping its right edge), stays a pixel inside the room
// its neighbours leave (LabelRoom), in a font a pixel smaller at a time down
// to SmallestFontPixels while the text is wider than that room, and ends a
// pixel above the control under it (ControlBelow), moving up if need be.
// `measure` is asked for the text at each font height tried, the last one
// being the height returned.
LabelFit FitLabel(const ControlDesign& label, int pixelsPerInch, const TextMeasure& measure);

// What happens to a control that a handler of the behaviour answers.
enum class Event {
    Click,   // a button or the check box clicked, a command's menu item or key chosen
    Change,  // the interval box's selection or text
    Timer,   // Timer1's period has passed
    Show,    // the window has first been shown and painted
    Close,   // the window's close box
};

// Which handler answers an event of a control. Both faces connect their
// controls, menu items and keys by this table, and by nothing else.
using Handler = void (Form1Behaviour::*)();
struct Route {
    Control control;
    Event event;
    Handler handler;
};
// Only what the user does raises an event here: where the program changes a
// control (ticking Auto Read after detection), the behaviour runs the
// handler itself.
inline constexpr Route kRoutes[] = {
    {Control::CheckBoxAutoConvert, Event::Click, &Form1Behaviour::CheckBoxAutoConvertClick},
    {Control::ComboBoxTimer, Event::Change, &Form1Behaviour::ComboBoxTimerChange},
    {Control::Read, Event::Click, &Form1Behaviour::ReadClick},
    {Control::Exit, Event::Click, &Form1Behaviour::ExitClick},
    {Control::Form1, Event::Show, &Form1Behaviour::FormShow},
    {Control::Form1, Event::Close, &Form1Behaviour::FormClose},
    {Control::Timer1, Event::Timer, &Form1Behaviour::Timer1Timer},
    {Control::History, Event::Click, &Form1Behaviour::HistoryClick},
    {Control::Limits, Event::Click, &Form1Behaviour::LimitsClick},
};

// The handler that answers `event` of `control`, or nullptr.
Handler HandlerFor(Control control, Event event);

// Shows the text of an exception a handler let escape, in the face's way.
using ExceptionShower = std::function<void(const std::string& text)>;

// Runs `handler`; an exception escaping it is shown (its what(), or "Unknown
// exception." for one that is no std::exception) and goes no further, so none
// unwinds through the toolkit's event dispatch.
void RunGuarded(const std::function<void()>& handler, const ExceptionShower& show);

// Runs the handler of `event` of `control` under the guard; false when no
// handler answers it.
bool Raise(Form1Behaviour& behaviour, Control control, Event event, const ExceptionShower& show);

// Asks the interval box's key handler (Form1Behaviour::ComboBoxTimerKeyPress),
// under the guard, about a character that would reach the box; true when the
// box takes it.
bool IntervalBoxTakes(Form1Behaviour& behaviour, char32_t character, const ExceptionShower& show);

// The tasks posted to the window thread: Post from any thread, Take on the
// window thread, one task at a time in the order posted. After each post
// `wake` is called, outside the queue's lock, to tell the window thread
// (a posted message).
class TaskQueue final : public WindowThread {
  public:
    explicit TaskQueue(std::function<void()> wake);

    void Post(std::function<void()> task) override;
    // The oldest task, taken out of the queue; empty when none waits. The
    // caller runs it, so a task may post or take more.
    std::function<void()> Take();

  private:
    std::function<void()> wake_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

// The program's end, from main with its exit code once the window is gone;
// `board` watches the board the window's worker owned. While a job the
// worker left running still holds it, that job may wait up to the line's
// deadline: the process then ends here at once, with `code`, and the system
// releases the board's port. Otherwise returns `code`.
int EndProgram(int code, const std::weak_ptr<Board>& board);

}  // namespace form1
