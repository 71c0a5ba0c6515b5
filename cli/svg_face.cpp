#include "svg_face.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "history_design.h"

namespace cli::svg {

namespace {

// The characters of a UTF-8 text: its bytes less the continuation bytes.
int Characters(const std::string& text) {
    int count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string ColourText(history::Ink ink) {
    const form1::Colour colour = history::ColourOf(ink);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// A path's data with relative steps from the pen, which keeps a trace of a
// thousand columns to a few bytes a column: "M" to the first start, then
// "m" to a start elsewhere, and "h", "v" or "l" to each end; a vertical
// step to a row given in fewer characters than the step is "V" to the row,
// which spares a trace's upward columns their sign and a digit.
class PathData {
  public:
    void Add(history::Line line) {
        // A line is the same drawn from either end: from the one nearer the
        // pen, which shortens the step there.
        const auto distance = [this](int x, int y) { return std::abs(x - x_) + std::abs(y - y_); };
        if (!data_.empty() && distance(line.x1, line.y1) < distance(line.x0, line.y0)) {
            std::swap(line.x0, line.x1);
            std::swap(line.y0, line.y1);
        }
        if (data_.empty()) {
            data_ = "M" + std::to_string(line.x0) + " " + std::to_string(line.y0);
        } else if (line.x0 != x_ || line.y0 != y_) {
            data_ += "m";
            Pair(line.x0 - x_, line.y0 - y_);
        }
        const int dx = line.x1 - line.x0;
        const int dy = line.y1 - line.y0;
        if (dy == 0 && dx != 0) {
            data_ += "h" + std::to_string(dx);
        } else if (dx == 0) {
            // A point is a step of none, which the square cap draws.
            const std::string step = std::to_string(dy), row = std::to_string(line.y1);
            data_ += row.size() < step.size() ? "V" + row : "v" + step;
        } else {
            data_ += "l";
            Pair(dx, dy);
        }
        x_ = line.x1;
        y_ = line.y1;
    }
    const std::string& Data() const { return data_; }

  private:
    // Two numbers, the second's sign separating them where it can.
    void Pair(int a, int b) {
        data_ += std::to_string(a);
        if (b >= 0) data_ += " ";
        data_ += std::to_string(b);
    }

    std::string data_;
    int x_ = 0, y_ = 0;
};

std::string PathOf(const std::vector<history::Line>& lines, history::Ink ink) {
    PathData path;
    for (const auto& line : lines) path.Add(line);
    return "<path fill=\"none\" stroke=\"" + ColourText(ink) + "\" d=\"" + path.Data() + "\"/>\n";
}

}  // namespace

history::TextMetrics FixedMetrics() {
    history::TextMetrics metrics;
    metrics.width = [](const std::string& text) { return Characters(text) * kCharacterPixels; };
    metrics.height = kLinePixels;
    return metrics;
}

std::string Escaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string Svg(const history::Picture& picture, int width, int height, const std::string& label) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" viewBox=\"0 0 " +
                      w + " " + h + "\" width=\"" + w + "\" height=\"" + h +
                      "\" role=\"img\" aria-label=\"" + Escaped(label) + "\">\n";
    const form1::Colour back = history::kBackground;
    char fill[8];
    std::snprintf(fill, sizeof fill, "#%02x%02x%02x", back.red, back.green, back.blue);
    svg += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" + fill + "\"/>\n";
    // A line of one pixel lies on the pixel's middle, as the windows draw it.
    svg += "<g transform=\"translate(0.5 0.5)\" stroke-linecap=\"square\">\n";
    std::vector<history::Line> grid;
    for (const auto& line : picture.lines)
        if (line.ink == history::Ink::Grid) grid.push_back(line);
    if (!grid.empty()) svg += PathOf(grid, history::Ink::Grid);
    svg += "</g>\n";
    for (const auto& box : picture.boxes) {
        svg += "<rect x=\"" + std::to_string(box.place.left) + "\" y=\"" +
               std::to_string(box.place.top) + "\" width=\"" + std::to_string(box.place.width) +
               "\" height=\"" + std::to_string(box.place.height) + "\" fill=\"" +
               ColourText(box.ink) + "\"/>\n";
    }
    svg += "<g transform=\"translate(0.5 0.5)\" stroke-linecap=\"square\">\n";
    std::vector<history::Ink> inks;
    for (const auto& line : picture.lines) {
        if (line.ink == history::Ink::Grid) continue;
        bool seen = false;
        for (const auto ink : inks) seen = seen || ink == line.ink;
        if (!seen) inks.push_back(line.ink);
    }
    for (const auto ink : inks) {
        std::vector<history::Line> lines;
        for (const auto& line : picture.lines)
            if (line.ink == ink) lines.push_back(line);
        svg += PathOf(lines, ink);
    }
    svg += "</g>\n";
    if (!picture.texts.empty()) {
        // From the box's top: the baseline a font's ascent below it.
        svg += "<g font-family=\"monospace\" font-size=\"" + std::to_string(kFontPixels) +
               "\" fill=\"" + ColourText(history::Ink::Text) + "\">\n";
        for (const auto& text : picture.texts) {
            svg += "<text x=\"" + std::to_string(text.place.left) + "\" y=\"" +
                   std::to_string(text.place.top + kFontPixels - 1) + "\">" + Escaped(text.text) +
                   "</text>\n";
        }
        svg += "</g>\n";
    }
    return svg + "</svg>\n";
}

}  // namespace cli::svg
