// The logo beside the Exit button, drawn by the program: no picture file
// travels with the executable.
#pragma once

#include <windows.h>

inline constexpr int kLogoWidth = 205;
inline constexpr int kLogoHeight = 26;

// Draws the logo into `area` (kLogoWidth × kLogoHeight design pixels scaled
// by dpi / 96) on the window's face colour, with the dialog font `face`.
void DrawLogo(HDC dc, const RECT& area, UINT dpi, const wchar_t* face);
