/*
 * Reads path text in one pass and later replays the result as a path. parse looks for command
 * letters; at each one, flush turns the numbers collected since the previous letter into commands,
 * and only then does setLetter choose the builder and group size for what follows. Builders return
 * relative coordinates as offsets, and flush adds the current point, found through lastDrawn_.
 * buildPath needs nothing but the finished commands.
 */
#include "Vectrine/SVGPath.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "Numbers.h"

namespace Vectrine {

using plat::Point;
using Kind = SVGCommand::Kind;

SVGCommand::SVGCommand(double x, double y, Kind kind)
    : point{x, y}, control1{x, y}, control2{x, y}, type(kind) {}
SVGCommand::SVGCommand(Point a, Point b, Point c, Kind kind)
    : point(c), control1(a), control2(b), type(kind) {}
SVGCommand::SVGCommand(double cx, double cy, double x, double y)
    : point{x, y}, control1{cx, cy}, control2{cx, cy}, type(Kind::quadCurve) {}
SVGCommand::SVGCommand(double c1x, double c1y, double c2x, double c2y, double x, double y)
    : point{x, y}, control1{c1x, c1y}, control2{c2x, c2y}, type(Kind::cubeCurve) {}

namespace {

Point previousPoint(const SVGCommand* last) { return last ? last->point : Point{}; }

// The control point a smooth curve mirrors: the previous curve's of the same kind, or the previous
// point. An absolute letter gets 2P − R; a relative one P − R, to which the current point is added.
Point reflection(const SVGCommand* last, Kind kind, Coordinates coords) {
    Point p = previousPoint(last);
    Point r = p;
    // After a cubic with control2 (30, 30) and point (40, 20), an absolute letter gets (50, 10). A
    // relative one gets (10, -10), which flush shifts to the same place. After any other kind, r
    // stays p and the control falls on the current point.
    if (last && last->type == kind) r = kind == Kind::cubeCurve ? last->control2 : last->control1;
    if (coords == Coordinates::absolute) return {2 * p.x - r.x, 2 * p.y - r.y};
    return {p.x - r.x, p.y - r.y};
}

SVGCommand buildMove(const double* g, const SVGCommand*, Coordinates) { return {g[0], g[1], Kind::move}; }
SVGCommand buildLine(const double* g, const SVGCommand*, Coordinates) { return {g[0], g[1], Kind::line}; }
SVGCommand buildHorizontal(const double* g, const SVGCommand* last, Coordinates coords) {
    // The relative form leaves y at 0 because flush adds the current y. From (3, 4), "H5" gives
    // (5, 4) and "h5" gives (8, 4).
    return {g[0], coords == Coordinates::absolute ? previousPoint(last).y : 0.0, Kind::line};
}
SVGCommand buildVertical(const double* g, const SVGCommand* last, Coordinates coords) {
    return {coords == Coordinates::absolute ? previousPoint(last).x : 0.0, g[0], Kind::line};
}
SVGCommand buildCubic(const double* g, const SVGCommand*, Coordinates) {
    return {g[0], g[1], g[2], g[3], g[4], g[5]};
}
SVGCommand buildSmoothCubic(const double* g, const SVGCommand* last, Coordinates coords) {
    return {reflection(last, Kind::cubeCurve, coords), Point{g[0], g[1]}, Point{g[2], g[3]}, Kind::cubeCurve};
}
SVGCommand buildQuad(const double* g, const SVGCommand*, Coordinates) { return {g[0], g[1], g[2], g[3]}; }
SVGCommand buildSmoothQuad(const double* g, const SVGCommand* last, Coordinates coords) {
    Point c = reflection(last, Kind::quadCurve, coords);
    return {c, c, Point{g[0], g[1]}, Kind::quadCurve};
}
// The close has all points at (0, 0), which are finite, so flush makes it the current point for
// the commands after it.
SVGCommand buildClose(const double*, const SVGCommand*, Coordinates) { return {}; }

// The letter "e" is not in the table, so an exponent such as 1e5 does not end a run of numbers.
constexpr std::array<bool, 256> kCommandLetters = [] {
    std::array<bool, 256> table{};
    for (char c : std::string_view("MmLlHhVvCcSsQqTtZz")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool isCommandLetter(char c) { return kCommandLetters[static_cast<unsigned char>(c)]; }

bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// Numbers before the first letter are read as absolute moves, by this builder and the default
// coords and increment.
SVGPath::SVGPath(std::string_view text) : builder(buildMove) { parse(text); }

void SVGPath::setLetter(char letter) {
    bool upper = letter >= 'A' && letter <= 'Z';
    coords = upper ? Coordinates::absolute : Coordinates::relative;
    // Setting bit 0x20 folds "M" to "m", so the case has to be read before this.
    switch (letter | 0x20) {
        case 'm':
            builder = buildMove, increment = 2;
            break;
        case 'l':
            builder = buildLine, increment = 2;
            break;
        case 'h':
            builder = buildHorizontal, increment = 1;
            break;
        case 'v':
            builder = buildVertical, increment = 1;
            break;
        case 'c':
            builder = buildCubic, increment = 6;
            break;
        case 's':
            builder = buildSmoothCubic, increment = 4;
            break;
        case 'q':
            builder = buildQuad, increment = 4;
            break;
        case 't':
            builder = buildSmoothQuad, increment = 2;
            break;
        default:
            // A close takes one token. The empty run after "Z" still yields a NaN token, and that
            // token triggers the close. Absolute coords keep flush from shifting its zero points.
            builder = buildClose, increment = 1, coords = Coordinates::absolute;
            break;
    }
}

void SVGPath::flush() {
    // Six is the largest increment, so filled never indexes past the end.
    std::array<double, 6> group{};
    int filled = 0;
    detail::scanNumbers(numbers, [&](double value) {
        group[std::size_t(filled++)] = value;
        // An incomplete group is dropped when the run ends: "L1 2 3" draws one line and loses the
        // 3.
        if (filled < increment) return;
        filled = 0;
        if (commands.size() >= maxCommands) {
            truncated_ = true;
            return;
        }
        // A command whose point is not a number is kept but is no current point: the next
        // relative, horizontal, vertical or smooth command starts from the last one that is.
        const SVGCommand* last = lastDrawn_ == npos ? nullptr : &commands[lastDrawn_];
        SVGCommand command = builder(group.data(), last, coords);
        // In "l1 1 1 1" from (0, 0), the second pair starts from the first one's end, giving (1,
        // 1) and then (2, 2).
        if (coords == Coordinates::relative && last) {
            Point at = last->point;
            for (Point* p : {&command.point, &command.control1, &command.control2})
                p->x += at.x, p->y += at.y;
        }
        commands.push_back(command);
        // With "H5 V3", the space after 5 adds a NaN token and so a line to NaN. It is stored but
        // skipped here, and V3 still takes x from 5.
        if (isFinite(command.point) && isFinite(command.control1) && isFinite(command.control2))
            lastDrawn_ = commands.size() - 1;
    });
    // The view points into the caller's text, which may not outlive the constructor.
    numbers = {};
}

void SVGPath::parse(std::string_view text) {
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    // No command is shorter than one character. The room is reserved, not touched, so one
    // allocation replaces a copy of every command at each doubling.
    commands.reserve(std::min(text.size() + 1, maxCommands));
    std::size_t start = 0;
    auto atLetter = [&](std::size_t at) {
        // At the "L" of "M1 2L3 4" the run is "1 2" and the builder is still the move's, so
        // flushing after setLetter would draw it as a line.
        numbers = text.substr(start, at - start);
        flush();
        setLetter(text[at]);
        start = at + 1;
    };
    if (ascii) {
        for (std::size_t i = 0; i < text.size() && !truncated_; ++i)
            if (isCommandLetter(text[i])) atLetter(i);
    } else {
        // A letter counts only as a whole user-perceived character: "M" with a combining accent
        // is not a move. Offsets of a UTF-8 text are its byte offsets.
        UErrorCode status = U_ZERO_ERROR;
        UText* utext = utext_openUTF8(nullptr, text.data(), std::int64_t(text.size()), &status);
        std::unique_ptr<icu::BreakIterator> characters(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status)) {
            characters->setText(utext, status);
            std::int32_t from = characters->first();
            for (std::int32_t to = characters->next(); to != icu::BreakIterator::DONE && !truncated_;
                 from = to, to = characters->next())
                if (to - from == 1 && isCommandLetter(text[std::size_t(from)])) atLetter(std::size_t(from));
        }
        utext_close(utext);
    }
    // No letter follows the last run, so it is flushed here, even when empty: a final "Z" gets its
    // close only now.
    if (!truncated_) {
        numbers = text.substr(start);
        flush();
    }
    numbers = {};
}

// The result always holds a path, an empty one if nothing could be drawn. Once a finite move has
// set hasCurrentPoint it stays set, also after a close.
std::optional<plat::Path> SVGPath::buildPath() const {
    plat::Path path;
    bool hasCurrentPoint = false;
    for (const SVGCommand& c : commands) {
        switch (c.type) {
            case Kind::move:
                if (isFinite(c.point)) path.moveTo(c.point), hasCurrentPoint = true;
                break;
            case Kind::line:
                if (hasCurrentPoint && isFinite(c.point)) path.lineTo(c.point);
                break;
            case Kind::quadCurve:
                if (hasCurrentPoint && isFinite(c.point) && isFinite(c.control1))
                    path.quadCurveTo(c.control1, c.point);
                break;
            case Kind::cubeCurve:
                if (hasCurrentPoint && isFinite(c.point) && isFinite(c.control1) && isFinite(c.control2))
                    path.curveTo(c.control1, c.control2, c.point);
                break;
            case Kind::close:
                if (hasCurrentPoint) path.closeSubpath();
                break;
        }
    }
    return path;
}

// Shares its scanner with flush, so text splits just as path data does: "1-2" gives 1 and -2,
// while "1e-3" stays one number.
std::vector<double> SVGPath::parseNumbers(std::string_view text) {
    std::vector<double> values;
    detail::scanNumbers(text, [&](double v) { values.push_back(v); });
    return values;
}

}  // namespace Vectrine
