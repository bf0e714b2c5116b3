#pragma once
// A window's picture as a user sees it: rendered at 2 pixels a point (the layout pass first), its
// regions checked from the pixels and its texts read back by tesseract, an independent reader.
#include <optional>
#include <string>
#include <vector>

#include "graphics/Geometry.h"
#include "graphics/Image.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace orvtest {

class ScreenPicture {
public:
    static constexpr double kScale = 2;
    // Saves the window's picture as HOME/<name>.png.
    ScreenPicture(plat::Window& window, const std::string& name);
    bool ok() const { return bool(image_); }
    const std::string& path() const { return path_; }
    // The view's bounds in the picture's points, from its top left.
    plat::Rect rectOf(const plat::View& view) const;
    // Whether the region (points from the top left) lies inside the picture.
    bool inside(const plat::Rect& r) const;
    // Whether every pixel of the region is the same colour (a blank region).
    bool oneColour(const plat::Rect& r) const;
    // The pixel at the point (points from the top left).
    plat::RGBA8 colourAt(plat::Point p) const;
    // What is wrong with the placing of the window's shown controls: each lying outside the
    // picture or over another (controls inside tables are the table's to place); empty when none.
    std::vector<std::string> misplacedControls() const;
    // The text tesseract reads in the region (the whole picture without one); nothing when it
    // could not run; `oneLine` reads it as one line (a button's title).
    std::optional<std::string> text(std::optional<plat::Rect> region = std::nullopt, bool oneLine = false) const;
    // The white text on red (distance tags, failed results' bubbles) tesseract reads in the region:
    // the text inside the red areas kept alone, made dark on light and enlarged.
    std::optional<std::string> textOnRed(const plat::Rect& region) const;

private:
    plat::Window& window_;
    std::string path_;
    plat::Image image_;
};

// Whether the text read back holds the word.
bool reads(const std::optional<std::string>& text, const std::string& word);
// Whether two regions share no area (touching edges do not count).
bool apart(const plat::Rect& a, const plat::Rect& b);
// "x,y wxh", for messages about a region.
std::string describe(const plat::Rect& r);

}  // namespace orvtest
