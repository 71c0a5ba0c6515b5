// How the History window's Win32 face puts the model's output on the
// screen: a picture painted with GDI into a back buffer, and the statistics
// text changed in its edit stretch by stretch. The window and its benchmark
// draw with these alike.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "history_behaviour.h"
#include "history_design.h"
#include "history_model.h"

namespace history_gdi {

// Lines of one ink in a row go out in one PolyPolyline: a plot of a few
// thousand lines then takes a handful of calls, which under Wine each cost
// far more than the drawing.
class GdiPainter final : public history::Painter {
  public:
    explicit GdiPainter(HDC dc);
    ~GdiPainter() override;
    GdiPainter(const GdiPainter&) = delete;
    GdiPainter& operator=(const GdiPainter&) = delete;

    void PaintLine(const history::Line& line) override;
    void PaintBox(const history::Box& box) override;
    void PaintText(const history::Text& text) override;

  private:
    void Flush();

    HDC dc_;
    HPEN pens_[static_cast<int>(history::Ink::Text) + 1];
    HGDIOBJ previousPen_;
    history::Ink ink_ = history::Ink::Frame;
    std::vector<POINT> points_;
};

// A drawing's back buffer: a bitmap kept from paint to paint at the
// drawing's size, into which its picture is drawn whole and then copied at
// once, so that nothing flickers.
class BackBuffer {
  public:
    BackBuffer() = default;
    ~BackBuffer();
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    // The buffer's device context, compatible with `screen`, at the size of
    // `client` (at least a pixel), made again only when that size changed.
    HDC At(HDC screen, const RECT& client);

  private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    LONG width_ = 0, height_ = 0;
};

// The text measurement of the font selected into `dc`, for the model's
// pictures.
history::TextMetrics MetricsOf(HDC dc);

// `picture` painted over the drawings' background into `dc`, whose client
// area is `client`, in the font selected there.
void PaintPicture(HDC dc, const RECT& client, const history::Picture& picture);

// `text` with its lines ending in CR LF, as an edit control and the
// clipboard's text take them.
std::wstring WithCrLf(std::string_view text);

// The edit's text changed by `change` (history::ChangedStretch), only the
// stretch that changed replaced, so that the edit lays out just those lines
// again; its caret stays where it was.
void ReplaceChangedText(HWND edit, const history::TextChange& change);

}  // namespace history_gdi
