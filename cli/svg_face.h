// The History pictures drawn as SVG, for the serving reader's page: a third
// face beside the Qt and the Win32 window, drawing the same Picture (lines,
// boxes and texts) in the same order, with text measured as a fixed-pitch
// font is, as the reader has no fonts to measure.
#pragma once

#include <string>

#include "history_model.h"

namespace cli::svg {

// The fixed-pitch metrics the page is laid out with: every character as
// wide as the next (the browser's monospace font at kFontPixels, whose
// advance is about 0.6 of its size, rounded up) and a line kLinePixels tall.
inline constexpr int kFontPixels = 12;
inline constexpr int kCharacterPixels = 8;
inline constexpr int kLinePixels = 15;
history::TextMetrics FixedMetrics();

// Text escaped for HTML and SVG alike, in an element or in a quoted
// attribute: & < > " ' as references.
std::string Escaped(const std::string& text);

// `picture`, in an area `width` by `height` pixels, as one <svg> element
// that stands inside an HTML page; `label` is what it says to a reader of
// the screen. Each ink's lines are one path, drawn in the picture's order:
// the grid, the boxes, the other lines by ink as they come, the texts.
std::string Svg(const history::Picture& picture, int width, int height, const std::string& label);

}  // namespace cli::svg
