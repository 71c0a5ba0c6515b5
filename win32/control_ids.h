// The identifiers of the main window's controls, by the names the window
// gives them; also what the window's tests find them by.
#pragma once

#include <string_view>

#include "form1_design.h"

namespace form1_ids {

// The main window's class; its controls are children of it.
inline constexpr wchar_t kWindowClass[] = L"TForm1";

// A control's identifier is its place in the design table counted from here,
// above IDOK and IDCANCEL, which the dialog keys Enter and Escape send.
inline constexpr int kFirstId = 100;

constexpr int IdOf(std::string_view name) {
    const int index = form1::IndexOf(name);
    return index < 0 ? -1 : kFirstId + index;
}

constexpr const form1::ControlDesign& DesignOf(int id) { return form1::kControls[id - kFirstId]; }

enum ControlId : int {
    Bevel1 = IdOf("Bevel1"),
    Values = IdOf("Values"),
    LabelTemperature = IdOf("LabelTemperature"),
    LabelTemperatureF = IdOf("LabelTemperatureF"),
    Bevel2 = IdOf("Bevel2"),
    Label12 = IdOf("Label12"),
    Label2 = IdOf("Label2"),
    LabelCh1 = IdOf("LabelCh1"),
    LabelCode1 = IdOf("LabelCode1"),
    LabelVolt1 = IdOf("LabelVolt1"),
    GroupBox2 = IdOf("GroupBox2"),
    CheckBoxAutoConvert = IdOf("CheckBoxAutoConvert"),
    Label1 = IdOf("Label1"),
    ComboBoxTimer = IdOf("ComboBoxTimer"),
    Read = IdOf("Read"),
    GroupBox1 = IdOf("GroupBox1"),
    Label3 = IdOf("Label3"),
    EditVref = IdOf("EditVref"),
    Label4 = IdOf("Label4"),
    Label5 = IdOf("Label5"),
    EditVsup = IdOf("EditVsup"),
    Label6 = IdOf("Label6"),
    Image1 = IdOf("Image1"),
    Exit = IdOf("Exit"),
};

}  // namespace form1_ids
