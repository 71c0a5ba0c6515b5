/*
 * Builds a modal dialog as words in memory, shows it and hands back what was typed. Ask lays out
 * the controls in a Template, puts the entry and the problem text into a State on its own stack
 * and passes that State's address through the dialog call. DialogProc fills the controls from it
 * at WM_INITDIALOG and writes the entry back on OK. The texts go back as typed: nothing here
 * checks that they are numbers.
 */
#include "limits_dialog.h"

#include <cstdint>
#include <vector>

#include "win32_text.h"

namespace limits_dialog {

namespace {

using win32_text::Narrow;
using win32_text::Widen;

// A dialog template in memory, as DialogBoxIndirectParamW takes it: the
// header, then each control, every item on a DWORD boundary.
class Template {
  public:
    // `controls` must equal the number of Control calls that follow, as Windows reads that many
    // items from the words.
    Template(const wchar_t* caption, short width, short height, WORD controls) {
        DLGTEMPLATE header{};
        header.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
        header.cdit = controls;
        header.cx = width;
        header.cy = height;
        Add(&header, sizeof header);
        Word(0);  // no menu
        Word(0);  // the dialog class
        Text(caption);
        // DS_SETFONT makes Windows expect a point size and a typeface name right after the
        // caption.
        Word(8);
        Text(L"MS Shell Dlg 2");
    }
    void Control(DWORD style, short x, short y, short width, short height, WORD id, WORD atom,
                 const std::wstring& text) {
        // Aligned before the item, not after it, because the text before it may end on an odd
        // word.
        Align();
        DLGITEMTEMPLATE item{};
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.x = x;
        item.y = y;
        item.cx = width;
        item.cy = height;
        item.id = id;
        Add(&item, sizeof item);
        // 0xFFFF says that the next word is the atom of a predefined class, not the start of a
        // class name.
        Word(0xFFFF);
        Word(atom);
        Text(text.c_str());
        Word(0);  // no creation data
    }
    // Take this after the last Control call: a further word may move the vector's storage.
    const DLGTEMPLATE* Data() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  private:
    // `bytes` must be even; both headers are 18 bytes, so each adds 9 words.
    void Add(const void* data, std::size_t bytes) {
        const auto* from = static_cast<const WORD*>(data);
        words_.insert(words_.end(), from, from + bytes / sizeof(WORD));
    }
    void Word(WORD word) { words_.push_back(word); }
    void Text(const wchar_t* text) {
        for (; *text != L'\0'; ++text) words_.push_back(static_cast<WORD>(*text));
        words_.push_back(0);
    }
    // Counts in words: 11 words get one zero and become 12, a whole number of DWORDs.
    void Align() {
        if (words_.size() % 2 != 0) words_.push_back(0);
    }
    std::vector<WORD> words_;
};

constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

struct State {
    LimitsEntry entry;
    std::wstring problem;
};

std::string ItemText(HWND dialog, int id) {
    const HWND item = GetDlgItem(dialog, id);
    // One more than the length for the terminating null; the resize below cuts back to the
    // characters copied, so an empty edit gives an empty string.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(item, text.data(), int(text.size()))));
    return Narrow(text);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored it, as some messages come earlier.
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            state = reinterpret_cast<State*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            SetDlgItemTextW(dialog, limits_ids::kLow, Widen(state->entry.low).c_str());
            SetDlgItemTextW(dialog, limits_ids::kHigh, Widen(state->entry.high).c_str());
            SetDlgItemTextW(dialog, limits_ids::kHysteresis,
                            Widen(state->entry.hysteresis).c_str());
            CheckDlgButton(dialog, limits_ids::kSound,
                           state->entry.sound ? BST_CHECKED : BST_UNCHECKED);
            SetDlgItemTextW(dialog, limits_ids::kProblem, state->problem.c_str());
            // TRUE lets Windows give the focus to the first tab stop, the low limit's edit.
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                // Read before EndDialog, while the controls still exist.
                state->entry = {ItemText(dialog, limits_ids::kLow),
                                ItemText(dialog, limits_ids::kHigh),
                                ItemText(dialog, limits_ids::kHysteresis),
                                IsDlgButtonChecked(dialog, limits_ids::kSound) == BST_CHECKED};
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            // Escape and the caption's close button arrive here too, as IDCANCEL.
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

std::optional<LimitsEntry> Ask(HINSTANCE instance, HWND owner, const LimitsEntry& entry,
                               const std::string& problem) {
    // In dialog units: 4 across and 8 down to the font's average character.
    Template dialog(Widen(form1::kLimitsCaption).c_str(), 220, 126, 10);
    const auto field = [&](short y, const char* label, int id) {
        dialog.Control(SS_LEFT, 7, y + 2, 130, 9, 0xFFFF, kStatic, Widen(label));
        dialog.Control(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 140, y, 73, 13, WORD(id), kEdit,
                       L"");
    };
    field(7, form1::kLowField, limits_ids::kLow);
    field(24, form1::kHighField, limits_ids::kHigh);
    field(41, form1::kHysteresisField, limits_ids::kHysteresis);
    dialog.Control(BS_AUTOCHECKBOX | WS_TABSTOP, 7, 59, 206, 10, limits_ids::kSound, kButton,
                   Widen(form1::kSoundBox));
    // Room for three lines of about 51 average characters: 28 / 8 = 3.5 and 206 / 4 = 51.5.
    dialog.Control(SS_LEFT, 7, 73, 206, 28, limits_ids::kProblem, kStatic, L"");
    dialog.Control(BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 105, 50, 14, IDOK, kButton, L"OK");
    dialog.Control(BS_PUSHBUTTON | WS_TABSTOP, 163, 105, 50, 14, IDCANCEL, kButton, L"Cancel");
    State state{entry, Widen(problem)};
    // Returns only once the dialog has ended, so `state` and the template outlive their use; a
    // dialog that could not be made also gives none.
    if (DialogBoxIndirectParamW(instance, dialog.Data(), owner, &DialogProc,
                                reinterpret_cast<LPARAM>(&state)) != IDOK)
        return std::nullopt;
    return state.entry;
}

}  // namespace limits_dialog
