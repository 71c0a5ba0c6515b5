#include "logo.h"

#include <algorithm>
#include <cwchar>

namespace {

// Design coordinates, scaled about the area's corner.
class Scale {
  public:
    Scale(const RECT& area, UINT dpi) : left_(area.left), top_(area.top), dpi_(dpi) {}
    int X(double x) const { return left_ + Pixels(x); }
    int Y(double y) const { return top_ + Pixels(y); }
    int Pixels(double design) const { return static_cast<int>(design * dpi_ / 96.0 + 0.5); }
    // The design coordinate of a device column.
    double DesignX(int x) const { return (x - left_) * 96.0 / dpi_; }

  private:
    int left_;
    int top_;
    UINT dpi_;
};

HFONT LogoFont(const Scale& scale, int designHeight, int weight, const wchar_t* face) {
    LOGFONTW font{};
    font.lfHeight = -scale.Pixels(designHeight);
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = ANTIALIASED_QUALITY;
    std::wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}

void Text(HDC dc, const Scale& scale, const wchar_t* text, double left, double right, HFONT font,
          COLORREF colour) {
    RECT box{scale.X(left), scale.Y(0), scale.X(right), scale.Y(21)};
    const HGDIOBJ previous = SelectObject(dc, font);
    SetTextColor(dc, colour);
    DrawTextW(dc, text, -1, &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, previous);
}

int Mix(int from, int to, double share) { return static_cast<int>(from + (to - from) * share); }

}  // namespace

void DrawLogo(HDC dc, const RECT& area, UINT dpi, const wchar_t* face) {
    const Scale scale(area, dpi);
    const COLORREF background = GetSysColor(COLOR_BTNFACE);
    const COLORREF outline = RGB(60, 60, 60);
    const COLORREF mercury = RGB(200, 30, 30);
    const COLORREF name = RGB(0, 70, 140);

    // Drawn on the window's own face colour, so the picture looks transparent.
    const HBRUSH backgroundBrush = CreateSolidBrush(background);
    FillRect(dc, &area, backgroundBrush);
    DeleteObject(backgroundBrush);

    // A small thermometer: a stem with a bulb, filled red to mid height.
    const HRGN glass = CreateRoundRectRgn(scale.X(7.5), scale.Y(2.5), scale.X(13.5) + 1,
                                          scale.Y(18.5) + 1, scale.Pixels(6), scale.Pixels(6));
    const HRGN bulb =
        CreateEllipticRgn(scale.X(6), scale.Y(15.5), scale.X(15) + 1, scale.Y(24.5) + 1);
    CombineRgn(glass, glass, bulb, RGN_OR);
    const HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    const HBRUSH outlineBrush = CreateSolidBrush(outline);
    FillRgn(dc, glass, white);
    FrameRgn(dc, glass, outlineBrush, 1, 1);
    DeleteObject(white);
    DeleteObject(outlineBrush);
    DeleteObject(bulb);
    DeleteObject(glass);

    const HBRUSH mercuryBrush = CreateSolidBrush(mercury);
    const HGDIOBJ previousBrush = SelectObject(dc, mercuryBrush);
    const HGDIOBJ previousPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, scale.X(7.5), scale.Y(17), scale.X(13.5) + 1, scale.Y(23) + 1);
    const RECT column{scale.X(9.5), scale.Y(9), scale.X(11.5), scale.Y(19)};
    FillRect(dc, &column, mercuryBrush);
    SelectObject(dc, previousPen);
    SelectObject(dc, previousBrush);
    DeleteObject(mercuryBrush);

    // The name, with a rule under it that fades out to the right.
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    const HFONT bold = LogoFont(scale, 15, FW_BOLD, face);
    const HFONT plain = LogoFont(scale, 12, FW_NORMAL, face);
    Text(dc, scale, L"YKT7410", 22, 117, bold, name);
    // The second part follows the name a little apart, however wide the
    // system's face draws the name.
    SIZE nameSize{};
    const HGDIOBJ previousFont = SelectObject(dc, bold);
    GetTextExtentPoint32W(dc, L"YKT7410", 7, &nameSize);
    SelectObject(dc, previousFont);
    const double second = std::max(90.0, scale.DesignX(scale.X(22) + nameSize.cx) + 4);
    Text(dc, scale, L"temperature reader", second, kLogoWidth, plain, outline);
    DeleteObject(bold);
    DeleteObject(plain);
    SetBkMode(dc, previousMode);

    const int left = scale.X(22);
    const int right = scale.X(kLogoWidth);
    for (int x = left; x < right; ++x) {
        const double share = static_cast<double>(x - left) / (right - left);
        const COLORREF colour = RGB(Mix(GetRValue(name), GetRValue(background), share),
                                    Mix(GetGValue(name), GetGValue(background), share),
                                    Mix(GetBValue(name), GetBValue(background), share));
        const HBRUSH brush = CreateSolidBrush(colour);
        const RECT line{x, scale.Y(22), x + 1, scale.Y(24)};
        FillRect(dc, &line, brush);
        DeleteObject(brush);
    }
}
