// The picture in the window's lower left corner.
#pragma once

#include <QPixmap>

// Logical size of the logo.
inline constexpr int kLogoWidth = 205;
inline constexpr int kLogoHeight = 26;

// Draws the logo on a transparent background at `devicePixelRatio` device
// pixels per logical pixel, so it stays sharp on high-density screens.
QPixmap DrawLogo(qreal devicePixelRatio = 1.0);
