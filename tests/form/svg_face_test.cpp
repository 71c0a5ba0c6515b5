// The serving reader's SVG face against the History model: what it draws of
// a picture, read back from the SVG, is what the model's drawing order hands
// the windows' faces, line for line, box for box and text for text.
#include "svg_face.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include "history_behaviour.h"
#include "history_design.h"
#include "history_model.h"

namespace history {

// The same line drawn from either end.
bool operator==(const Line& a, const Line& b) {
    const bool ahead = a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    const bool back = a.x0 == b.x1 && a.y0 == b.y1 && a.x1 == b.x0 && a.y1 == b.y0;
    return (ahead || back) && a.ink == b.ink;
}
void PrintTo(const Line& line, std::ostream* out) {
    *out << "(" << line.x0 << "," << line.y0 << ")-(" << line.x1 << "," << line.y1 << ") ink "
         << static_cast<int>(line.ink);
}

}  // namespace history

namespace {

using history::Ink;

struct Drawn {
    std::vector<history::Line> lines;  // the grid, then the other lines
    std::vector<history::Box> boxes;
    std::vector<history::Text> texts;
    std::vector<std::string> order;  // "line", "box" or "text", as they came
};

// What a window's face is handed, in the order it paints.
class RecordingPainter : public history::Painter {
  public:
    Drawn drawn;
    void PaintLine(const history::Line& line) override {
        drawn.lines.push_back(line);
        Mark("line");
    }
    void PaintBox(const history::Box& box) override {
        drawn.boxes.push_back(box);
        Mark("box");
    }
    void PaintText(const history::Text& text) override {
        drawn.texts.push_back(text);
        Mark("text");
    }

  private:
    void Mark(const char* kind) {
        if (drawn.order.empty() || drawn.order.back() != kind) drawn.order.push_back(kind);
    }
};

Ink InkOf(const std::string& colour) {
    for (const Ink ink :
         {Ink::Frame, Ink::Grid, Ink::Trace, Ink::Trace2, Ink::Bar, Ink::Selection, Ink::Text}) {
        const form1::Colour c = history::ColourOf(ink);
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
        if (colour == text) return ink;
    }
    ADD_FAILURE() << "no ink is " << colour;
    return Ink::Text;
}

// A path's data as lines, each from the pen to the step's end. Read by
// hand: a trace's data runs to thousands of characters, which the standard
// library's regular expressions match by recursion deep enough to overflow
// the stack under the sanitizers.
std::vector<history::Line> LinesOf(const std::string& data, Ink ink) {
    std::vector<history::Line> lines;
    int x = 0, y = 0;
    std::size_t at = 0;
    // The number at `at`, with its sign; false where there is none.
    const auto number = [&](int& value) {
        const char* begin = data.data() + at;
        const auto [end, error] = std::from_chars(begin, data.data() + data.size(), value);
        if (error != std::errc{}) return false;
        at += static_cast<std::size_t>(end - begin);
        return true;
    };
    while (at < data.size()) {
        const char command = data[at++];
        int a = 0, b = 0;
        if (!number(a)) {
            ADD_FAILURE() << "no number after " << command << " at " << at << " in " << data;
            break;
        }
        if (command == 'M' || command == 'm' || command == 'l' || command == 'L') {
            if (at < data.size() && data[at] == ' ') ++at;
            if (!number(b)) {
                ADD_FAILURE() << "no second number after " << command << " in " << data;
                break;
            }
        }
        const int x0 = x, y0 = y;
        switch (command) {
            case 'M':
                x = a, y = b;
                continue;
            case 'm':
                x += a, y += b;
                continue;
            case 'h':
                x += a;
                break;
            case 'v':
                y += a;
                break;
            case 'V':
                y = a;
                break;
            case 'l':
                x += a, y += b;
                break;
            default:
                ADD_FAILURE() << "a step " << command;
        }
        lines.push_back({x0, y0, x, y, ink});
    }
    return lines;
}

std::string Unescaped(std::string text) {
    const std::pair<const char*, const char*> kReferences[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [reference, character] : kReferences)
        for (std::size_t at; (at = text.find(reference)) != std::string::npos;)
            text.replace(at, std::string(reference).size(), character);
    return text;
}

// The value of `name` in the element `element`; "" where it has none.
std::string Attribute(const std::string& element, const std::string& name) {
    const std::string opening = " " + name + "=\"";
    const std::size_t at = element.find(opening);
    if (at == std::string::npos) return "";
    const std::size_t from = at + opening.size();
    return element.substr(from, element.find('"', from) - from);
}

// What the SVG draws, read back in its order: its boxes, paths and texts,
// element by element (the background's box, with no place, is no box of
// the picture's).
Drawn ReadBack(const std::string& svg) {
    Drawn drawn;
    const auto mark = [&](const char* kind) {
        if (drawn.order.empty() || drawn.order.back() != kind) drawn.order.push_back(kind);
    };
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        const std::size_t end = svg.find('>', at);
        if (end == std::string::npos) break;
        const std::string element = svg.substr(at, end + 1 - at);
        if (element.starts_with("<rect x=") && element.ends_with("/>")) {
            drawn.boxes.push_back(
                {{std::stoi(Attribute(element, "x")), std::stoi(Attribute(element, "y")),
                  std::stoi(Attribute(element, "width")), std::stoi(Attribute(element, "height"))},
                 InkOf(Attribute(element, "fill"))});
            mark("box");
        } else if (element.starts_with("<path ") && Attribute(element, "fill") == "none") {
            for (const auto& line :
                 LinesOf(Attribute(element, "d"), InkOf(Attribute(element, "stroke"))))
                drawn.lines.push_back(line);
            mark("line");
        } else if (element.starts_with("<text x=")) {
            const std::size_t close = svg.find("</text>", end);
            drawn.texts.push_back(
                {{std::stoi(Attribute(element, "x")),
                  std::stoi(Attribute(element, "y")) - (cli::svg::kFontPixels - 1), 0, 0},
                 Unescaped(svg.substr(end + 1, close - end - 1))});
            mark("text");
        }
    }
    return drawn;
}

// The lines of one ink, in their order.
std::vector<history::Line> OfInk(const std::vector<history::Line>& lines, Ink ink) {
    std::vector<history::Line> kept;
    for (const auto& line : lines)
        if (line.ink == ink) kept.push_back(line);
    return kept;
}

void ExpectSameDrawing(const history::Picture& picture, int width, int height) {
    RecordingPainter painter;
    history::Draw(picture, painter);
    const Drawn& model = painter.drawn;
    const Drawn svg = ReadBack(cli::svg::Svg(picture, width, height, "a <plot> & \"its\" label"));
    EXPECT_EQ(svg.order, model.order);
    for (const Ink ink : {Ink::Frame, Ink::Grid, Ink::Trace, Ink::Trace2, Ink::Bar, Ink::Selection})
        EXPECT_EQ(OfInk(svg.lines, ink), OfInk(model.lines, ink)) << static_cast<int>(ink);
    EXPECT_EQ(svg.lines.size(), model.lines.size());
    ASSERT_EQ(svg.boxes.size(), model.boxes.size());
    for (std::size_t i = 0; i < svg.boxes.size(); ++i) {
        EXPECT_EQ(svg.boxes[i].place, model.boxes[i].place) << i;
        EXPECT_EQ(svg.boxes[i].ink, model.boxes[i].ink) << i;
    }
    ASSERT_EQ(svg.texts.size(), model.texts.size());
    for (std::size_t i = 0; i < svg.texts.size(); ++i) {
        EXPECT_EQ(svg.texts[i].text, model.texts[i].text) << i;
        EXPECT_EQ(svg.texts[i].place.left, model.texts[i].place.left) << i;
        EXPECT_EQ(svg.texts[i].place.top, model.texts[i].place.top) << i;
    }
}

Sample SampleOf(int code) {
    return {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
}

// An hour of readings a second, the codes swinging, with the board away
// for a minute in the middle; `shift` codes higher.
history::History AnHour(int shift = 0) {
    history::History record;
    for (int s = 0; s < 3600; ++s) {
        const auto at = std::chrono::seconds(1'800'000'000 + s);
        const history::WallClock::time_point wall(at);
        const history::SteadyClock::time_point steady(at);
        if (s >= 1800 && s < 1860) {
            record.AddGap(wall, steady);
            continue;
        }
        const int code = 2600 + shift + (s * 7) % 90 - (s / 600) * 5;
        record.Add(MakeReading(SampleOf(code), "1.54", "5.00"), "1.54", "5.00", wall, steady);
    }
    return record;
}

TEST(SvgFace, DrawsThePicturesAsTheWindowsAreHandedThem) {
    const history::History record = AnHour(), warmer = AnHour(200);
    std::array<std::uint32_t, history::kCodes> counts{};
    record.Entries().ForEach(0, record.Entries().End(), [&](const history::Entry& e) {
        if (!e.IsGap()) ++counts[e.Code()];
    });
    const history::TextMetrics metrics = cli::svg::FixedMetrics();
    const std::int64_t latest = record.LatestMicroseconds();
    const struct {
        const char* name;
        int width, height;
        std::int64_t length;  // microseconds back from the latest
    } cases[] = {
        {"a phone's ten minutes", 360, 240, 600'000'000},
        {"a desk's hour", 1200, 240, 3'600'000'000},
        {"a view wider than the record", 800, 200, 7'200'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two boards, each in its own ink.
        const history::Picture plot =
            history::TimePlot({{&record}, {&warmer, Ink::Trace2}}, {latest - c.length, latest},
                              history::TimeRange{latest - c.length / 4, latest},
                              {0, 0, c.width, c.height}, metrics, 60);
        ASSERT_FALSE(OfInk(plot.lines, Ink::Trace).empty());
        ASSERT_FALSE(OfInk(plot.lines, Ink::Trace2).empty());
        ExpectSameDrawing(plot, c.width, c.height);
        const history::Picture bars =
            history::CodeHistogram(counts, {0, 0, c.width, c.height}, metrics);
        ASSERT_FALSE(bars.boxes.empty());
        ExpectSameDrawing(bars, c.width, c.height);
    }
}

TEST(SvgFace, EachInkIsOnePathAndEveryTextIsEscaped) {
    history::Picture picture;
    picture.lines = {{0, 0, 5, 5, Ink::Trace},
                     {5, 5, 5, 9, Ink::Trace},
                     {7, 1, 7, 1, Ink::Trace},
                     {1, 1, 9, 1, Ink::Grid}};
    picture.texts = {{{3, 4, 10, 10}, "<script>alert(1)</script>&\"'"}};
    const std::string svg = cli::svg::Svg(picture, 20, 20, "<b>&\"");
    std::size_t paths = 0;
    for (std::size_t at = 0; (at = svg.find("<path", at)) != std::string::npos; ++at) ++paths;
    EXPECT_EQ(paths, 2u) << svg;
    EXPECT_EQ(svg.find("<script"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("<b>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;&#39;</text>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("aria-label=\"&lt;b&gt;&amp;&quot;\""), std::string::npos) << svg;
    // A point is a step of none, not left out.
    EXPECT_EQ(ReadBack(svg).lines.size(), picture.lines.size());
}

}  // namespace
