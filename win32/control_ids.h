// The identifiers of the main window's controls, by the names the window
// gives them; also what the window's tests find them by.
#pragma once

namespace form1_ids {

// The main window's class; its controls are children of it.
inline constexpr wchar_t kWindowClass[] = L"TForm1";

// Starting above IDOK and IDCANCEL, which the dialog keys Enter and Escape send.
enum ControlId : int {
    Bevel1 = 100,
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
};

}  // namespace form1_ids
