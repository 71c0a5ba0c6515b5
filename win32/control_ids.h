// The identifiers of the main window's controls and commands, by the names
// the design gives them; also what the window's tests find them by.
#pragma once

#include <windows.h>

#include <cstddef>
#include <iterator>
#include <optional>

#include "form1_design.h"

namespace form1_ids {

// The main window's class; its controls are children of it.
inline constexpr wchar_t kWindowClass[] = L"TForm1";

// A control's identifier is its place in the design table counted from here,
// above IDOK and IDCANCEL, which the dialog keys Enter and Escape send.
inline constexpr int kFirstId = 100;

// A command's identifier, its menu items' (context and system menu), is its
// place in form1::kCommands counted in steps of kCommandStep: a system menu
// command keeps its low four bits clear. All lie below kFirstId.
inline constexpr UINT kCommandStep = 0x0010;

constexpr int IdOf(form1::Control control) {
    const form1::ControlDesign* design = form1::DesignOf(control);
    return design == nullptr ? -1 : kFirstId + static_cast<int>(control);
}

constexpr const form1::ControlDesign& DesignOf(int id) { return form1::kControls[id - kFirstId]; }

// The command `command`'s identifier, or 0 for a control that is no command.
constexpr UINT CommandIdOf(form1::Control command) {
    for (std::size_t i = 0; i < std::size(form1::kCommands); ++i) {
        if (form1::kCommands[i].control == command) return kCommandStep * static_cast<UINT>(i + 1);
    }
    return 0;
}

// The control or command `id` names, if any.
constexpr std::optional<form1::Control> ControlOfId(UINT id) {
    if (id >= kFirstId && id < kFirstId + form1::kControlCount) {
        return DesignOf(static_cast<int>(id)).control;
    }
    for (const form1::CommandDesign& command : form1::kCommands) {
        if (CommandIdOf(command.control) == id) return command.control;
    }
    return std::nullopt;
}
static_assert(kCommandStep * std::size(form1::kCommands) < kFirstId);

enum ControlId : int {
    Bevel1 = IdOf(form1::Control::Bevel1),
    Values = IdOf(form1::Control::Values),
    LabelTemperature = IdOf(form1::Control::LabelTemperature),
    LabelTemperatureF = IdOf(form1::Control::LabelTemperatureF),
    Bevel2 = IdOf(form1::Control::Bevel2),
    Label12 = IdOf(form1::Control::Label12),
    Label2 = IdOf(form1::Control::Label2),
    LabelCh1 = IdOf(form1::Control::LabelCh1),
    LabelCode1 = IdOf(form1::Control::LabelCode1),
    LabelVolt1 = IdOf(form1::Control::LabelVolt1),
    GroupBox2 = IdOf(form1::Control::GroupBox2),
    CheckBoxAutoConvert = IdOf(form1::Control::CheckBoxAutoConvert),
    Label1 = IdOf(form1::Control::Label1),
    ComboBoxTimer = IdOf(form1::Control::ComboBoxTimer),
    Read = IdOf(form1::Control::Read),
    GroupBox1 = IdOf(form1::Control::GroupBox1),
    Label3 = IdOf(form1::Control::Label3),
    EditVref = IdOf(form1::Control::EditVref),
    Label4 = IdOf(form1::Control::Label4),
    Label5 = IdOf(form1::Control::Label5),
    EditVsup = IdOf(form1::Control::EditVsup),
    Label6 = IdOf(form1::Control::Label6),
    Image1 = IdOf(form1::Control::Image1),
    Exit = IdOf(form1::Control::Exit),
};

}  // namespace form1_ids
