// What each face's layout test asks of its window, whatever the toolkit:
// every label's text lies within its own box and its frames, and clear of
// every other control, with at least a pixel between.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "form1_design.h"

namespace layout_check {

// One control of a window as it stands on the screen, in pixels of the
// window's client area.
struct Measured {
    const form1::ControlDesign* design;
    form1::Rect box;
    // Labels only: where the glyphs of its text are, measured with the face's
    // own font metrics.
    std::optional<form1::Rect> ink;
};

inline bool Overlaps(const form1::Rect& a, const form1::Rect& b) {
    return a.left < b.Right() && b.left < a.Right() && a.top < b.Bottom() && b.top < a.Bottom();
}

inline form1::Rect Grown(const form1::Rect& rect, int by) {
    return {rect.left - by, rect.top - by, rect.width + 2 * by, rect.height + 2 * by};
}

inline std::string Describe(const form1::Rect& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + " " +
           std::to_string(rect.width) + "x" + std::to_string(rect.height);
}

// The problems found, one line each; none when every text is clear.
inline std::vector<std::string> TextClashes(const std::vector<Measured>& controls,
                                            const form1::Rect& client) {
    std::vector<std::string> clashes;
    for (const Measured& label : controls) {
        if (!label.ink) continue;
        const form1::Rect& ink = *label.ink;
        const std::string name = label.design->name;
        const std::string where = " (text at " + Describe(ink) + ")";
        if (!label.box.Contains(ink)) {
            clashes.push_back(name + " is cut by its own box " + Describe(label.box) + where);
        }
        if (!client.Contains(ink)) clashes.push_back(name + " leaves the window" + where);
        for (const Measured& other : controls) {
            if (&other == &label) continue;
            if (form1::Encloses(*other.design, *label.design)) {
                if (!Grown(other.box, -1).Contains(ink)) {
                    clashes.push_back(name + " touches its frame " + other.design->name + " at " +
                                      Describe(other.box) + where);
                }
                continue;
            }
            // A label paints nothing but its text, unless it has a background.
            const bool textOnly =
                other.design->kind == form1::Kind::Label && !other.design->background.has_value();
            if (textOnly && !other.ink) continue;
            const form1::Rect painted = textOnly ? *other.ink : other.box;
            if (Overlaps(Grown(ink, 1), painted)) {
                clashes.push_back(name + " touches " + other.design->name + " at " +
                                  Describe(painted) + where);
            }
        }
    }
    return clashes;
}

}  // namespace layout_check
