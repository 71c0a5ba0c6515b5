/*
 * Paints the model's pictures with GDI and applies its text changes to an edit control.
 * PaintPicture fills the background and has history::Draw drive a GdiPainter, which gathers lines
 * until the ink changes, a box or text comes, or it is destroyed. BackBuffer provides the memory
 * bitmap to paint into, and MetricsOf the text sizes for building a picture.
 */
#include "history_gdi.h"

#include <algorithm>
#include <iterator>

#include "win32_text.h"
#include "window_helpers.h"

namespace history_gdi {

using win32_text::Widen;
using win32_window::ToColorRef;

GdiPainter::GdiPainter(HDC dc) : dc_(dc) {
    for (int ink = 0; ink < static_cast<int>(std::size(pens_)); ++ink) {
        pens_[ink] = CreatePen(PS_SOLID, 1, ToColorRef(history::ColourOf(history::Ink(ink))));
    }
    previousPen_ = SelectObject(dc_, pens_[0]);
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, ToColorRef(history::ColourOf(history::Ink::Text)));
}

GdiPainter::~GdiPainter() {
    // The order matters: the last lines still need their pen, and a pen must be out of the device
    // context before it is deleted.
    Flush();
    SelectObject(dc_, previousPen_);
    for (const HPEN pen : pens_) DeleteObject(pen);
}

void GdiPainter::PaintLine(const history::Line& line) {
    // Flush draws with ink_, so the gathered lines must go out before it changes.
    if (line.ink != ink_) Flush();
    ink_ = line.ink;
    points_.push_back({line.x0, line.y0});
    points_.push_back({line.x1, line.y1});
    // A line stops short of its end: the model's lines include it, drawn
    // as a segment one pixel long.
    points_.push_back({line.x1, line.y1});
    // From (2,5) to (10,5), the first pair covers x 2 to 9 and this one, ending at 11, adds x 10.
    points_.push_back({line.x1 + 1, line.y1});
}

void GdiPainter::PaintBox(const history::Box& box) {
    // Lines gathered earlier go out first, so that the box lies over them as in the picture's
    // order.
    Flush();
    const HBRUSH brush = CreateSolidBrush(ToColorRef(history::ColourOf(box.ink)));
    const RECT rect{box.place.left, box.place.top, box.place.Right(), box.place.Bottom()};
    FillRect(dc_, &rect, brush);
    DeleteObject(brush);
}

void GdiPainter::PaintText(const history::Text& text) {
    Flush();
    const std::wstring wide = Widen(text.text);
    TextOutW(dc_, text.place.left, text.place.top, wide.c_str(), static_cast<int>(wide.size()));
}

void GdiPainter::Flush() {
    if (points_.empty()) return;
    SelectObject(dc_, pens_[static_cast<int>(ink_)]);
    // Each pair of points is a polyline of its own: two lines give eight points and so four counts
    // of 2.
    const std::vector<DWORD> counts(points_.size() / 2, 2);
    PolyPolyline(dc_, points_.data(), counts.data(), static_cast<DWORD>(counts.size()));
    points_.clear();
}

BackBuffer::~BackBuffer() {
    if (dc_ == nullptr) return;
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

HDC BackBuffer::At(HDC screen, const RECT& client) {
    const LONG width = std::max<LONG>(1, client.right), height = std::max<LONG>(1, client.bottom);
    if (dc_ != nullptr && width_ == width && height_ == height) return dc_;
    if (dc_ == nullptr) {
        dc_ = CreateCompatibleDC(screen);
    } else {
        // A bitmap cannot be deleted while selected, so the original one goes back in first; the
        // device context itself is kept.
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
    }
    // Made from the screen's context, because a new memory context holds a monochrome bitmap and
    // would give another.
    bitmap_ = CreateCompatibleBitmap(screen, width, height);
    previous_ = SelectObject(dc_, bitmap_);
    width_ = width;
    height_ = height;
    return dc_;
}

history::TextMetrics MetricsOf(HDC dc) {
    TEXTMETRICW textMetrics{};
    GetTextMetricsW(dc, &textMetrics);
    // Measures at the time of the call, so `dc` must still exist then with the same font selected.
    return {[dc](const std::string& text) {
                const std::wstring wide = Widen(text);
                SIZE size{};
                GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
                return static_cast<int>(size.cx);
            },
            static_cast<int>(textMetrics.tmHeight)};
}

void PaintPicture(HDC dc, const RECT& client, const history::Picture& picture) {
    const HBRUSH background = CreateSolidBrush(ToColorRef(history::kBackground));
    FillRect(dc, &client, background);
    DeleteObject(background);
    // Its destructor sends out the last lines, so the picture is complete only when this function
    // returns.
    GdiPainter painter(dc);
    history::Draw(picture, painter);
}

std::wstring WithCrLf(std::string_view text) {
    std::wstring wide;
    for (wchar_t c : Widen(text)) {
        // Expects bare LF: "a\nb" grows from 3 characters to 4, while an existing CR LF would get
        // a second CR.
        if (c == L'\n') wide += L'\r';
        wide += c;
    }
    return wide;
}

void ReplaceChangedText(HWND edit, const history::TextChange& change) {
    DWORD caret = 0;
    // Only the selection's start is read, so a selected stretch ends up as a bare caret there.
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
    // The edit counts CR and LF separately: with "a\nb\n" before and "12" removed, the stretch
    // runs from 6 to 8.
    const std::size_t from = WithCrLf(change.before).size();
    const std::size_t to = from + WithCrLf(change.removed).size();
    SendMessageW(edit, EM_SETSEL, from, to);
    SendMessageW(edit, EM_REPLACESEL, FALSE,
                 reinterpret_cast<LPARAM>(WithCrLf(change.inserted).c_str()));
    SendMessageW(edit, EM_SETSEL, caret, caret);
}

}  // namespace history_gdi
