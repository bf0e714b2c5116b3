/*
 * Saves a window as a PNG and answers questions about that file, from its pixels or through
 * external tools. Callers give regions in points from the top left; view rectangles are flipped
 * into that system first, and pixel access multiplies by kScale. Text reading cuts a region into a
 * second file beside the picture and passes it to tesseract. A picture that could not be saved or
 * loaded leaves the image empty, so ok() should be checked before the pixel answers are used.
 */
#include "testing/screens/ScreenPicture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "testing/TestSupport.h"
#include "ui/Controls.h"
#include "ui/TableView.h"

namespace orvtest {

ScreenPicture::ScreenPicture(plat::Window& window, const std::string& name)
    : window_(window), path_(plat::fs::homeFolder() + "/" + name + ".png") {
    if (window.savePNG(path_, kScale)) image_ = plat::Image::fromFile(path_);
    // scripts/screens keeps the pictures the README shows (all of them without a list).
    const char* folder = std::getenv("ORV_SCREENS_DIR");
    const char* names = std::getenv("ORV_SCREENS_KEEP");
    // The added spaces make the search match whole names: "design" is not found in " projects
    // designs ", "designs" is. An unset or empty list accepts every name.
    const bool listed = !names || !*names || (" " + std::string(names) + " ").find(" " + name + " ") != std::string::npos;
    if (folder && *folder && image_ && listed) window.savePNG(std::string(folder) + "/" + name + ".png", 1);
}

plat::Rect ScreenPicture::rectOf(const plat::View& view) const {
    plat::Rect r = view.convertRectTo(view.bounds(), nullptr);
    // Window coordinates have y up from the content's bottom; the picture has the title bar on top.
    return plat::Rect(r.x(), window_.frame().height() - r.maxY(), r.width(), r.height());
}

bool ScreenPicture::inside(const plat::Rect& r) const {
    const plat::Rect all(0, 0, window_.frame().width(), window_.frame().height());
    // The tolerance of half a point is one pixel at kScale. An empty region counts as not inside,
    // so a collapsed view is reported too.
    return r.width() > 0 && r.height() > 0 && r.minX() >= all.minX() - 0.5 && r.minY() >= all.minY() - 0.5 &&
           r.maxX() <= all.maxX() + 0.5 && r.maxY() <= all.maxY() + 0.5;
}

bool ScreenPicture::oneColour(const plat::Rect& r) const {
    // A missing image counts as blank, so a test that expects a blank region would pass without a
    // picture.
    if (!image_) return true;
    // Rounds outward so that partly covered pixels are compared as well: from 10.3 to 12.1 points
    // means pixels 20 to 24.
    const int x0 = int(std::floor(r.minX() * kScale)), x1 = int(std::ceil(r.maxX() * kScale));
    const int y0 = int(std::floor(r.minY() * kScale)), y1 = int(std::ceil(r.maxY() * kScale));
    const auto first = image_.pixel(x0, y0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!(image_.pixel(x, y) == first)) return false;
    return true;
}

plat::RGBA8 ScreenPicture::colourAt(plat::Point p) const {
    return image_ ? image_.pixel(int(std::floor(p.x * kScale)), int(std::floor(p.y * kScale))) : plat::RGBA8{};
}

std::vector<std::string> ScreenPicture::misplacedControls() const {
    std::vector<std::string> faults;
    std::vector<std::pair<std::string, plat::Rect>> placed;
    window_.contentView()->forEachDescendant([&](plat::View& v) {
        if (v.isHiddenOrHasHiddenAncestor() || !dynamic_cast<plat::Control*>(&v) || dynamic_cast<plat::TableView*>(&v))
            return;
        // Looks at all ancestors, since a control in a table may sit several views below it.
        for (auto* up = v.superview(); up; up = up->superview())
            if (dynamic_cast<plat::TableView*>(up)) return;
        const plat::Rect r = rectOf(v);
        const std::string what = v.className() + " " + describe(r);
        if (!inside(r)) faults.push_back(what + " outside the window");
        // Compares with the controls visited earlier, so each overlapping pair is reported once. A
        // control nested in another and sharing area with it is reported as well.
        for (const auto& [other, at] : placed)
            if (!apart(r, at)) faults.push_back(what + " over " + other);
        placed.emplace_back(what, r);
    });
    return faults;
}

namespace {

// Builds ImageMagick's WxH+X+Y form in pixels: a region at 10.5,20 of 100x30 points at scale 2
// becomes 200x60+21+40.
std::string geometryOf(const plat::Rect& region, double scale) {
    char geometry[96];
    std::snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", int(std::ceil(region.width() * scale)),
                  int(std::ceil(region.height() * scale)), int(std::floor(region.minX() * scale)),
                  int(std::floor(region.minY() * scale)));
    return geometry;
}

std::optional<std::string> readPicture(const std::string& input, bool oneLine = false) {
    // One thread: tests run side by side, and tesseract's threads spin while they wait.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    // Sparse text: a window's labels are scattered, not a page of paragraphs.
    auto read = orvtest::runTool("/usr/bin/tesseract", {input, "stdout", "--psm", oneLine ? "7" : "11"});
    // A run that finds no words still returns its output, so nullopt means that the tool failed,
    // not that the region is blank.
    if (!read || read->exitStatus != 0) return std::nullopt;
    return read->output;
}

}  // namespace

std::optional<std::string> ScreenPicture::text(std::optional<plat::Rect> region, bool oneLine) const {
    std::string input = path_;
    if (region) {
        // ImageMagick cuts the region out; tesseract reads it.
        input = path_ + ".region.png";
        // +repage drops the offset the crop would otherwise keep, so the cut picture starts at its
        // own origin.
        auto cut = orvtest::runTool("/usr/bin/convert", {path_, "-crop", geometryOf(*region, kScale), "+repage", input});
        if (!cut || cut->exitStatus != 0) return std::nullopt;
    }
    return readPicture(input, oneLine);
}

std::optional<std::string> ScreenPicture::textOnRed(const plat::Rect& region) const {
    // The mask is 1 where red exceeds green by more than 0.3: pure red gives 1, white gives 0.
    // Closing fills the letter-shaped holes, and multiplying blackens everything outside the mask.
    // The 80% threshold then leaves only the white letters, since red turns into a dark gray, and
    // negating makes them black on white.
    const std::string input = path_ + ".red.png";
    // The red areas (their holes, the letters, filled) keep what lies in them; the rest goes white.
    auto cut = orvtest::runTool(
        "/usr/bin/convert",
        {path_, "-crop", geometryOf(region, kScale), "+repage", "(", "+clone", "-fx", "(r-g>0.3)?1:0", "-morphology",
         "Close", "Disk:4", ")", "-compose", "multiply", "-composite", "-colorspace", "gray", "-threshold", "80%",
         "-negate", "-resize", "200%", input});
    if (!cut || cut->exitStatus != 0) return std::nullopt;
    return readPicture(input);
}

bool reads(const std::optional<std::string>& text, const std::string& word) {
    // A substring test that respects case; absent text gives false, the same as a missing word.
    return text && text->find(word) != std::string::npos;
}

bool apart(const plat::Rect& a, const plat::Rect& b) {
    const plat::Rect both = a.intersection(b);
    // An overlap thinner than half a point counts as none, so rounding between neighbours is not
    // reported.
    return both.isNull() || both.width() < 0.5 || both.height() < 0.5;
}

std::string describe(const plat::Rect& r) {
    char out[128];
    std::snprintf(out, sizeof out, "%g,%g %gx%g", r.x(), r.y(), r.width(), r.height());
    return out;
}

}  // namespace orvtest
