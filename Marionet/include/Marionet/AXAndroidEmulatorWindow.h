#pragma once
// The Android emulator's window: where the emulated display lies inside the device picture (the
// skin) that the window shows, read from the emulator's own files, and a picture of the display.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Marionet/AXWindow.h"
#include "graphics/Image.h"

namespace Marionet {

// Tells where the user's Android folder is (the folder that holds "avd").
class MARIONET_EXPORT AndroidDirectoryProvider {
public:
    virtual ~AndroidDirectoryProvider() = default;
    virtual std::optional<std::string> androidDirectory() const = 0;
};

// The emulator's files as the window reads them. Reading never fails: what cannot be read or
// found is nothing.
namespace AndroidFiles {

// The device named by a window title "Android Emulator - <device>:<port>": the text between the
// first "Android Emulator - " and the last ":". Nothing when either is missing or the colon lies
// before the end of the prefix.
MARIONET_EXPORT std::optional<std::string> deviceName(std::string_view title);

// The value of the first line "key = value" of a key-value file whose key is exactly the one
// given: a line counts only when it holds exactly one "="; both sides are trimmed.
MARIONET_EXPORT std::optional<std::string> iniValue(std::string_view text, std::string_view key);

// A skin layout file: nested sections "name {" ... "}" holding "key value" pairs.
struct SkinLayout {
    // Names of the sections directly inside the top-level section "layouts", in file order.
    std::vector<std::string> layoutNames;
    // Each value under its key path: the open sections and the key joined with ".".
    std::map<std::string, std::string> values;
};
// Nothing when the text is empty once a comment at its very start is removed. Later comment
// lines are read as tokens like any other text; a "}" with no open section is ignored.
MARIONET_EXPORT std::optional<SkinLayout> readSkinLayout(std::string_view text);

// The whole text as a number in the C locale; nothing for anything else ("1080px").
MARIONET_EXPORT std::optional<double> number(std::string_view text);

// What the files say about the device's skin, in the layout's units.
struct Skin {
    std::string folder;                        // the skin folder, holding "layout"
    std::string layoutName;                    // the first layout with a width and a height
    double layoutWidth = 0, layoutHeight = 0;  // LW, LH
    // "parts.device.display": dX, dY, dW, dH.
    double displayX = 0, displayY = 0, displayWidth = 0, displayHeight = 0;
    double partX = 0, partY = 0;            // the offset of the layout's part named "device"
    std::optional<std::string> background;  // the background picture's path, when named
};
// Follows the title's device to its skin: "<androidDirectory>/avd/<device>.ini" ("path", else the
// folder "<device>.avd" beside it), its "config.ini" ("skin.path"), the skin's "layout". A device
// name that is not one safe path component names nothing. Nothing when any step finds nothing.
MARIONET_EXPORT std::optional<Skin> findSkin(std::string_view title,
                                             const std::optional<std::string>& androidDirectory);

}  // namespace AndroidFiles

// Pixel bytes of a picture, 8 bits a channel, rows from the top.
namespace CGImage {
// The picture drawn stretched into size (its own pixel size without one, cut to whole numbers)
// at an image orientation: 6 and 8 turn it a quarter turn (the drawing rectangle's width and
// height swapped), every other value draws it upright. bitmapInfo: 1 (the default) RGBA with
// premultiplied alpha last, 2 ARGB premultiplied, 5 RGB with the fourth byte 255, 8194 BGRA
// premultiplied. Nothing for an empty or too large size, another bitmapInfo, or no memory.
MARIONET_EXPORT std::optional<std::vector<std::uint8_t>> data(
    const plat::Image& image, std::optional<plat::Size> convertingToSize, int orientation,
    std::optional<std::uint32_t> bitmapInfo = std::nullopt);
}  // namespace CGImage

class MARIONET_EXPORT AXAndroidEmulatorWindow : public AXWindow, public AXDesignOverlaidWindow {
public:
    // Left out of the content area: the window's title bar.
    static constexpr double titleBarHeight = 22;
    // A byte of the window picture matches the skin's when they differ by this much or less.
    static constexpr int pixelTolerance = 10;

    AXAndroidEmulatorWindow(std::shared_ptr<XCApplication> app, Element window,
                            std::shared_ptr<AndroidDirectoryProvider> appMonitor);
    std::string className() const override { return "AXAndroidEmulatorWindow"; }

    std::shared_ptr<AndroidDirectoryProvider> appMonitor() const;
    void setAppMonitor(std::shared_ptr<AndroidDirectoryProvider> appMonitor);
    // The last picture of the display; null until content cuts one.
    plat::Image snapshot() const;
    void setSnapshot(plat::Image snapshot);

    // Where the display lies for the window's rectangle (window coordinates, y its top edge):
    // the skin's layout scaled to the window below its title bar, the one of the two places the
    // display can have that the window's picture confirms, with the display's picture kept in
    // snapshot. The whole area below the title bar when the files say nothing usable. Throws only
    // when the window's title or number cannot be read.
    ScrollableContent content(const plat::Rect& cgRect) override;
    // The snapshot; a null image before content has cut one.
    plat::Image contentSnapshot() override;

protected:
    // Guarded by mutex().
    std::shared_ptr<AndroidDirectoryProvider> appMonitor_;
    plat::Image snapshot_;
};

}  // namespace Marionet
