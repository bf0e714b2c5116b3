#pragma once
// The Android emulator on the simulated desktop: its window with a window-server picture, and the
// emulator's files in an Android folder of their own (the virtual device's pointer file and
// configuration, the skin's layout and background picture).
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graphics/Image.h"
#include "testing/desktop/SimulatedDesktop.h"
#include "windowserver/WindowServer.h"

namespace orvtest::desktop {

// An Android folder in a new temporary folder, removed with the object.
class AndroidFolder {
public:
    AndroidFolder();
    ~AndroidFolder();
    AndroidFolder(const AndroidFolder&) = delete;
    AndroidFolder& operator=(const AndroidFolder&) = delete;

    const std::string& path() const { return path_; }
    // <path>/avd
    std::string devices() const { return path_ + "/avd"; }
    // Writes the text to the path relative to the folder, making the folders above it.
    std::string write(const std::string& relativePath, const std::string& text) const;

    // A device whose skin is the folder "skins/<skin>" holding the layout text: the device folder
    // "avd/<device>.avd" with "config.ini" naming the skin's full path, and, when asked, the
    // pointer file "avd/<device>.ini" naming the device folder with spaces around "=". Returns
    // the skin folder.
    std::string addDevice(const std::string& device, const std::string& layout, bool pointerFile = true,
                          const std::string& skin = "nexus_5x") const;

private:
    std::string path_;
};

// A picture in the manner of python3 writing a PNG with zlib and struct: `base` everywhere, then
// the areas (pixels from the top left) in their colours; RGBA, 8 bits a channel. Throws when
// python3 could not write it.
using ColourArea = std::pair<plat::Rect, plat::RGBA8>;
void writePNG(const std::string& path, int width, int height, plat::RGBA8 base,
              const std::vector<ColourArea>& areas = {});

// A picture drawn here: `base` everywhere, then the areas (points from the top left).
plat::Image picture(plat::Size size, plat::RGBA8 base, const std::vector<ColourArea>& areas = {},
                    double scale = 1);

inline constexpr plat::RGBA8 kEmulatorTitleBarColour{210, 210, 210, 255};

// The emulator's window: a window-server window whose picture is the title bar's strip (22
// points) above `content`, the picture of the area below it (stretched to fit).
struct EmulatorWindowFixture {
    static constexpr pid_t kPid = 4501;
    static constexpr double kTitleBar = 22;
    struct Options {
        plat::Rect frame{0, 0, 600, 1072};
        std::string title = "Android Emulator - Nexus_5X_API_28:5554";
        plat::Image content;  // null: one grey
        double scale = 1;     // of the window's picture
    };

    SimulatedApplication app;
    NodePtr window;
    plat::ws::WindowID number = 0;

    static EmulatorWindowFixture make(const Options& options, pid_t pid = kPid);
    // Replaces the picture below the title bar.
    void show(const plat::Image& content, double scale = 1) const;
};

}  // namespace orvtest::desktop
