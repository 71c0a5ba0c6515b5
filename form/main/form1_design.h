// The main window's controls as designed, written once without a toolkit:
// what each control is, where it sits, what it says and how it looks. Each
// face creates its controls by walking this table, and each face's layout
// test checks its window against it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>

#include "form1.h"

namespace form1 {

// Every place, size and font height below is in pixels of the window at
// 100 % (96 pixels per inch), as the window has always been drawn there; a
// face scales them by its screen's pixels per inch over this.
inline constexpr int kDesignPixelsPerInch = 96;

// A design length at `pixelsPerInch`, rounded to the nearest pixel (half
// away from zero, as MulDiv does).
constexpr int Scaled(int design, int pixelsPerInch) {
    const long long product = static_cast<long long>(design) * pixelsPerInch;
    const long long half = kDesignPixelsPerInch / 2;
    return static_cast<int>(product >= 0 ? (product + half) / kDesignPixelsPerInch
                                         : -((-product + half) / kDesignPixelsPerInch));
}

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    constexpr int Right() const { return left + width; }
    constexpr int Bottom() const { return top + height; }
    constexpr bool Contains(const Rect& other) const {
        return other.left >= left && other.top >= top && other.Right() <= Right() &&
               other.Bottom() <= Bottom();
    }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct Colour {
    int red = 0, green = 0, blue = 0;
    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};
inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kGreen{0, 128, 0};
inline constexpr Colour kBlue{0, 0, 255};
inline constexpr Colour kChannelHeaderBackground{128, 255, 255};

enum class Kind {
    BevelLine,  // a lowered line
    BevelBox,   // a lowered frame around other controls
    GroupBox,   // a titled frame; its controls are placed within it
    Label,
    CheckBox,
    ComboBox,  // an edit with a drop-down list of the intervals
    Button,
    Edit,
    Picture,  // the logo
};

enum class Align { Left, Centre, Right };

// What the window's events come from, each by its name: the design's
// controls, in the order of kControls, then what the design has beside
// them: the window itself (kWindow), its timer and its commands (kCommands).
enum class Control {
    Bevel1,
    Values,
    LabelTemperature,
    LabelTemperatureF,
    Bevel2,
    Label12,
    Label2,
    LabelCh1,
    LabelCode1,
    LabelVolt1,
    GroupBox2,
    CheckBoxAutoConvert,
    Label1,
    ComboBoxTimer,
    Read,
    GroupBox1,
    Label3,
    EditVref,
    Label4,
    Label5,
    EditVsup,
    Label6,
    Image1,
    Exit,
    Form1,
    Timer1,
    History,
    Limits,
};

// A label is at least its designed size and grows where its text needs more
// room in the face's font: away from the edge its text is aligned to, so a
// right-aligned label keeps its right edge and a left-aligned or centred one
// its left edge; and down, as far as the control under it allows
// (ControlBelow).
struct ControlDesign {
    Control control;
    const char* name;  // the control's name in the face, for its tests to find it by
    Kind kind;
    const char* parent;  // nullptr: the window itself
    Rect place;          // within the parent; a label of size 0 is sized by its text
    const char* text = "";
    int fontHeight = 12;  // the em height, in design pixels
    bool bold = false;
    Align align = Align::Left;
    Colour textColour = kBlack;
    std::optional<Colour> background = std::nullopt;  // none: the window's own
    const char* hint = "";                            // the tooltip
    int tabOrder = 0;                                 // 1 first; 0: takes no focus
};

// The window itself: caption, place on the screen (not scaled), client size,
// the font every control has unless it has its own, and the background, the
// system's colour for a dialog's face.
struct WindowDesign {
    const char* name;
    const char* caption;
    int left, top;
    int width, height;
    int fontHeight;
    Colour textColour;
};
inline constexpr WindowDesign kWindow{
    "Form1", "YKT7410 Application Note Software", 200, 112, 429, 307, 12, kBlack};

// In the order the controls are created; frames come before what they hold.
// clang-format off
inline constexpr ControlDesign kControls[] = {
    {Control::Bevel1, "Bevel1", Kind::BevelLine, nullptr, {0, 0, kWindow.width, 1}},
    {Control::Values, "Values", Kind::GroupBox, nullptr, {8, 12, 401, 221},
     "Temperature Reading"},
    {Control::LabelTemperature, "LabelTemperature", Kind::Label, "Values", {24, 16, 151, 37},
     kTemperatureAtStart, 32, false, Align::Centre, kGreen},
    {Control::LabelTemperatureF, "LabelTemperatureF", Kind::Label, "Values", {24, 48, 148, 37},
     kTemperatureFAtStart, 32, false, Align::Centre, kBlue},
    {Control::Bevel2, "Bevel2", Kind::BevelBox, "Values", {207, 8, 185, 81}},
    {Control::Label12, "Label12", Kind::Label, "Values", {256, 20, 89, 13}, "ADC Value Display"},
    {Control::Label2, "Label2", Kind::Label, "Values", {211, 38, 171, 13},
     " Channel      Code     Voltage ", 12, true, Align::Left, kBlack, kChannelHeaderBackground},
    {Control::LabelCh1, "LabelCh1", Kind::Label, "Values", {225, 62, 19, 13}, "Ch1", 12, false,
     Align::Centre},
    {Control::LabelCode1, "LabelCode1", Kind::Label, "Values", {281, 62, 39, 13}, kCodeAtStart},
    {Control::LabelVolt1, "LabelVolt1", Kind::Label, "Values", {342, 62, 38, 13},
     kVoltageAtStart},
    {Control::GroupBox2, "GroupBox2", Kind::GroupBox, "Values", {8, 94, 385, 47}, "Control"},
    {Control::CheckBoxAutoConvert, "CheckBoxAutoConvert", Kind::CheckBox, "GroupBox2",
     {20, 19, 90, 17}, "Auto Read", 12, false, Align::Left, kBlack, std::nullopt, "", 1},
    // Right-aligned, so that in a font wider than the design's the text
    // grows into the room on its left and stays clear of the interval box.
    {Control::Label1, "Label1", Kind::Label, "GroupBox2", {127, 20, 61, 13}, "Time Interval", 12,
     false, Align::Right},
    {Control::ComboBoxTimer, "ComboBoxTimer", Kind::ComboBox, "GroupBox2", {197, 17, 49, 21},
     kIntervalTextAtStart, 12, false, Align::Left, kBlack, std::nullopt, "", 2},
    {Control::Read, "Read", Kind::Button, "GroupBox2", {288, 16, 75, 25}, "Read Temp", 12, false,
     Align::Centre, kBlack, std::nullopt, "Perform an ADC conversion", 3},
    {Control::GroupBox1, "GroupBox1", Kind::GroupBox, "Values", {8, 150, 385, 63}, "Setting"},
    {Control::Label3, "Label3", Kind::Label, "GroupBox1", {16, 20, 0, 0},
     "YKA2950 EV kit reference voltage"},
    {Control::EditVref, "EditVref", Kind::Edit, "GroupBox1", {16, 36, 33, 21}, kReferenceAtStart,
     12, false, Align::Left, kBlack, std::nullopt, "", 4},
    {Control::Label4, "Label4", Kind::Label, "GroupBox1", {56, 40, 0, 0}, "V"},
    {Control::Label5, "Label5", Kind::Label, "GroupBox1", {208, 20, 0, 0},
     "YKT7410 supply voltage"},
    {Control::EditVsup, "EditVsup", Kind::Edit, "GroupBox1", {208, 35, 33, 21}, kSupplyAtStart,
     12, false, Align::Left, kBlack, std::nullopt, "", 5},
    {Control::Label6, "Label6", Kind::Label, "GroupBox1", {248, 39, 0, 0}, "V"},
    {Control::Image1, "Image1", Kind::Picture, nullptr, {8, 240, 205, 26}},
    {Control::Exit, "Exit", Kind::Button, nullptr, {312, 242, 75, 25}, "Exit", 12, false,
     Align::Centre, kBlack, std::nullopt, "Close the program", 6},
};
// clang-format on
inline constexpr std::size_t kControlCount = std::size(kControls);

// The design of `control`, or nullptr for what the design does not draw
// (the window, its timer, its commands).
constexpr const ControlDesign* DesignOf(Control control) {
    const auto index = static_cast<std::size_t>(control);
    return index < kControlCount ? &kControls[index] : nullptr;
}

// The design of the control called `name`, or nullptr.
constexpr const ControlDesign* DesignOf(std::string_view name) {
    for (const ControlDesign& design : kControls) {
        if (name == design.name) return &design;
    }
    return nullptr;
}

// Where `name` sits in the table, or -1.
constexpr int IndexOf(std::string_view name) {
    for (std::size_t i = 0; i < kControlCount; ++i) {
        if (name == kControls[i].name) return static_cast<int>(i);
    }
    return -1;
}

// The control's place within the window's client area, in design pixels.
constexpr Rect PlaceInWindow(const ControlDesign& design) {
    Rect place = design.place;
    for (const ControlDesign* parent = design.parent ? DesignOf(design.parent) : nullptr;
         parent != nullptr; parent = parent->parent ? DesignOf(parent->parent) : nullptr) {
        place.left += parent->place.left;
        place.top += parent->place.top;
    }
    return place;
}

// A place in the window scaled edge by edge, so that controls whose edges
// meet in the design still meet on the screen.
constexpr Rect ScaledPlace(const Rect& design, int pixelsPerInch) {
    const int left = Scaled(design.left, pixelsPerInch);
    const int top = Scaled(design.top, pixelsPerInch);
    return {left, top, Scaled(design.Right(), pixelsPerInch) - left,
            Scaled(design.Bottom(), pixelsPerInch) - top};
}

// The control's place in the window on a screen of `pixelsPerInch`.
constexpr Rect ScaledPlaceInWindow(const ControlDesign& design, int pixelsPerInch) {
    return ScaledPlace(PlaceInWindow(design), pixelsPerInch);
}

// Where the top left corner of the control's parent lies in the window on a
// screen of `pixelsPerInch`, as a place of no size; the window's own corner
// for a control of the window itself.
constexpr Rect ParentOrigin(const ControlDesign& design, int pixelsPerInch) {
    if (design.parent == nullptr) return {};
    const Rect parent = ScaledPlaceInWindow(*DesignOf(design.parent), pixelsPerInch);
    return {parent.left, parent.top, 0, 0};
}

// Where the control sits within its parent on a screen of `pixelsPerInch`:
// its place in the window scaled as a whole, so that edges meeting in the
// design meet there too.
constexpr Rect ScaledPlaceInParent(const ControlDesign& design, int pixelsPerInch) {
    Rect place = ScaledPlaceInWindow(design, pixelsPerInch);
    const Rect origin = ParentOrigin(design, pixelsPerInch);
    place.left -= origin.left;
    place.top -= origin.top;
    return place;
}

// The control right under a label, the one its left edge stands over and
// nearest to it, leaving out the frames around it; nullptr where none is.
// A label whose text is taller in the face's font than designed grows down
// only as far as a pixel above this control, and upward beyond that.
constexpr const ControlDesign* ControlBelow(const ControlDesign& label) {
    const Rect place = PlaceInWindow(label);
    const ControlDesign* below = nullptr;
    for (const ControlDesign& other : kControls) {
        if (&other == &label || other.kind == Kind::GroupBox || other.kind == Kind::BevelBox) {
            continue;
        }
        const Rect under = PlaceInWindow(other);
        if (under.left > place.left || under.Right() <= place.left) continue;
        if (under.top < place.Bottom() || under.top <= place.top) continue;
        if (below == nullptr || under.top < PlaceInWindow(*below).top) below = &other;
    }
    return below;
}

// True when `frame` is drawn around `inner` by design: a group box around
// what it holds, the bevel box around the value display.
constexpr bool Encloses(const ControlDesign& frame, const ControlDesign& inner) {
    return (frame.kind == Kind::GroupBox || frame.kind == Kind::BevelBox) &&
           PlaceInWindow(frame).Contains(PlaceInWindow(inner));
}

// The stretch of its line a label's text may take, as the window's design
// edges it must stay clear of: the nearest control before it and after it on
// its line, or else the frame around it. A face keeps a pixel free inside
// these edges, moves a grown label back between them, and draws a text too
// wide for them a pixel smaller at a time (SmallestFontPixels).
struct Span {
    int left, right;
};

// A control's place in the window, a label at least a line high.
constexpr Rect LinePlace(const ControlDesign& design) {
    Rect place = PlaceInWindow(design);
    if (design.kind == Kind::Label && place.height <= design.fontHeight) {
        place.height = design.fontHeight + 1;
    }
    return place;
}

constexpr Span LabelRoom(const ControlDesign& label) {
    const Rect place = LinePlace(label);
    Span room{0, kWindow.width};
    for (const ControlDesign& other : kControls) {
        if (&other == &label) continue;
        const Rect edges = LinePlace(other);
        if (Encloses(other, label)) {
            room.left = edges.left > room.left ? edges.left : room.left;
            room.right = edges.Right() < room.right ? edges.Right() : room.right;
            continue;
        }
        if (edges.top >= place.Bottom() || edges.Bottom() <= place.top) continue;  // another line
        if (edges.Right() <= place.left && edges.Right() > room.left) room.left = edges.Right();
        if (edges.left >= place.Right() && edges.left < room.right) room.right = edges.left;
    }
    return room;
}

// How far a face may make a label's font smaller: to three quarters.
constexpr int SmallestFontPixels(int pixels) { return (3 * pixels + 3) / 4; }

// The label control that shows each value the behaviour sets.
constexpr Control ControlOf(Form1Face::Label label) {
    switch (label) {
        case Form1Face::Label::Temperature:
            return Control::LabelTemperature;
        case Form1Face::Label::TemperatureF:
            return Control::LabelTemperatureF;
        case Form1Face::Label::Code1:
            return Control::LabelCode1;
        case Form1Face::Label::Volt1:
            break;
    }
    return Control::LabelVolt1;
}

// Each value label of the behaviour is a label of the design.
constexpr bool ValueLabelsDesigned() {
    using Label = Form1Face::Label;
    for (Label label : {Label::Temperature, Label::TemperatureF, Label::Code1, Label::Volt1}) {
        const ControlDesign* design = DesignOf(ControlOf(label));
        if (design == nullptr || design->kind != Kind::Label) return false;
    }
    return true;
}
static_assert(ValueLabelsDesigned());

// Controls that take the focus, in keyboard order.
struct TabOrder {
    const ControlDesign* controls[kControlCount] = {};
    std::size_t count = 0;
};
constexpr TabOrder KeyboardOrder() {
    TabOrder order;
    for (int position = 1; position <= static_cast<int>(kControlCount); ++position) {
        for (const ControlDesign& design : kControls) {
            if (design.tabOrder == position) order.controls[order.count++] = &design;
        }
    }
    return order;
}

// A key with Ctrl: its letter, and how menus and Qt's key sequences write
// it.
struct Shortcut {
    char letter;  // upper case
    const char* text;
};

// What the window offers beyond its controls: each command an item of its
// context menu (of its system menu too on Windows), with a key.
struct CommandDesign {
    Control control;
    const char* menuItem;
    Shortcut key;
};
inline constexpr CommandDesign kCommands[] = {
    // The History window, which records from the start, open or not.
    {Control::History, "History\xE2\x80\xA6", {'H', "Ctrl+H"}},
    // The Limits dialog.
    {Control::Limits, "Limits\xE2\x80\xA6", {'L', "Ctrl+L"}},
};

// The command `control` names, or nullptr.
constexpr const CommandDesign* CommandOf(Control control) {
    for (const CommandDesign& command : kCommands) {
        if (command.control == control) return &command;
    }
    return nullptr;
}

// Each control sits at its own place in the table, parents come before the
// controls they hold, and the keyboard order counts 1, 2, 3 without a gap.
constexpr bool WellFormed() {
    int focusable = 0;
    for (std::size_t i = 0; i < kControlCount; ++i) {
        const ControlDesign& design = kControls[i];
        if (static_cast<std::size_t>(design.control) != i) return false;
        if (design.parent != nullptr) {
            const int parent = IndexOf(design.parent);
            if (parent < 0 || parent >= static_cast<int>(i)) return false;
            if (kControls[parent].kind != Kind::GroupBox) return false;
        }
        if (design.tabOrder > 0) ++focusable;
    }
    return KeyboardOrder().count == static_cast<std::size_t>(focusable);
}
static_assert(WellFormed());

// Ways text reaches the Qt window's interval box without a typed character,
// each as the control character that stands for it, so that one key handler
// (Form1Behaviour::ComboBoxTimerKeyPress) decides for all of them. The Win32
// window's interval edit is read-only and asks the handler nothing.
inline constexpr char32_t kPasteCharacter = U'\x16';   // Ctrl+V
inline constexpr char32_t kDeleteCharacter = U'\x7f';  // Delete

}  // namespace form1
