#pragma once
// Path data of an SVG path element ("d") read into absolute drawing commands, and the path they
// draw. Written for the outlines design tools export: arcs are not known (their letters separate
// numbers), further pairs after a move are moves, a relative command after a close starts from
// (0, 0), and "1.5.5" is the one number 1.5.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "Vectrine/Export.h"
#include "graphics/Path.h"

namespace Vectrine {

enum class Coordinates { absolute, relative };

struct VECTRINE_EXPORT SVGCommand {
    enum class Kind { move, line, cubeCurve, quadCurve, close };

    plat::Point point;
    // The first control point of a curve; `point` for moves and lines.
    plat::Point control1;
    // The second control point of a cubic curve; `control1` for a quadratic one.
    plat::Point control2;
    Kind type = Kind::close;

    // A close with every point (0, 0).
    SVGCommand() = default;
    // Every point (x, y).
    SVGCommand(double x, double y, Kind type);
    // control1 a, control2 b, point c.
    SVGCommand(plat::Point a, plat::Point b, plat::Point c, Kind type);
    // A quadratic curve through control (cx, cy) to (x, y).
    SVGCommand(double cx, double cy, double x, double y);
    // A cubic curve with controls (c1x, c1y) and (c2x, c2y) to (x, y).
    SVGCommand(double c1x, double c1y, double c2x, double c2y, double x, double y);

    friend bool operator==(const SVGCommand&, const SVGCommand&) = default;
};

class VECTRINE_EXPORT SVGPath {
public:
    // Commands beyond this many are not read (the text is then marked truncated): path text from
    // a design file must not make memory grow without end.
    static constexpr std::size_t maxCommands = 2'000'000;

    // Parses the whole text at once; never fails.
    explicit SVGPath(std::string_view text);

    // The parsed commands, in drawing order, in absolute coordinates.
    std::vector<SVGCommand> commands;

    // Whether commands were left out because of maxCommands.
    bool isTruncated() const { return truncated_; }

    // The path the commands draw. A command with a point that is not finite is left out, and so
    // is a line or curve before the first move: neither NaN nor a stray segment reaches a drawing.
    std::optional<plat::Path> buildPath() const;

    // Numbers cut at separators and at minus signs not after an exponent letter; each token is its
    // longest numeric prefix with "." as the point, NaN without one. The text's end gives one more
    // token, so an empty text or one ending in a separator ends with NaN.
    static std::vector<double> parseNumbers(std::string_view text);

private:
    using Builder = SVGCommand (*)(const double* group, const SVGCommand* last, Coordinates coords);

    void parse(std::string_view text);
    void setLetter(char letter);
    void flush();

    Builder builder;
    Coordinates coords = Coordinates::absolute;
    int increment = 2;
    // The characters read since the last command letter.
    std::string_view numbers;
    static constexpr std::size_t npos = std::size_t(-1);
    std::size_t lastDrawn_ = npos;
    bool truncated_ = false;
};

}  // namespace Vectrine
