/*
 * Builds the files and pictures of an Android emulator for tests. AndroidFolder writes the device
 * and skin files into a temporary folder, writePNG has python3 encode a picture file, and
 * picture() draws one in memory. EmulatorWindowFixture launches the simulated application,
 * publishes its window and then hands the window server a picture composed with picture(). Areas
 * are given from the top left throughout, while the drawing contexts count y from the bottom, so
 * the drawing code converts between the two.
 */
#include "testing/desktop/AndroidFixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Process.h"
#include "graphics/BitmapContext.h"
#include "graphics/Color.h"
#include "graphics/GraphicsContext.h"
#include "testing/desktop/SimulatorFixtures.h"

namespace orvtest::desktop {

namespace {

// argv: path, width, height, JSON {"base": [r, g, b, a], "areas": [[x, y, w, h, [r, g, b, a]], ...]}.
constexpr const char* kWritePNG = R"(
import json, struct, sys, zlib
path, width, height, spec = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), json.loads(sys.argv[4])
rows = [bytearray(bytes(spec["base"]) * width) for _ in range(height)]
for x, y, w, h, colour in spec["areas"]:
    for row in rows[max(y, 0):max(min(y + h, height), 0)]:
        left, right = max(x, 0), max(min(x + w, width), 0)
        row[left * 4:right * 4] = bytes(colour) * max(right - left, 0)
raw = b"".join(b"\x00" + bytes(row) for row in rows)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(path, "wb").write(png)
)";

// The channel order must stay red, green, blue, alpha, since the Python script copies the four
// numbers into the pixel bytes as they come.
boost::json::array colourJSON(plat::RGBA8 c) { return {c.r, c.g, c.b, c.a}; }

// "a/b/c" gives "a/b". Without a slash the whole text comes back, but write() passes a path that
// has at least one.
std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

AndroidFolder::AndroidFolder() : path_(plat::fs::makeTemporaryDirectory("orvelt-android")) {}

AndroidFolder::~AndroidFolder() { plat::fs::removeItem(path_); }

std::string AndroidFolder::write(const std::string& relativePath, const std::string& text) const {
    const std::string full = path_ + "/" + relativePath;
    plat::fs::createDirectory(parentOf(full), true);
    if (!plat::fs::writeAtomically(full, text)) throw std::runtime_error("could not write " + full);
    return full;
}

// The layout goes through write() like the other files, so a failed write throws and may leave the
// earlier files of the device in place until the folder is removed.
std::string AndroidFolder::addDevice(const std::string& device, const std::string& layout, bool pointerFile,
                                     const std::string& skin) const {
    const std::string skinFolder = path_ + "/skins/" + skin;
    write("skins/" + skin + "/layout", layout);
    const std::string deviceFolder = devices() + "/" + device + ".avd";
    write("avd/" + device + ".avd/config.ini", "hw.lcd.density=420\nskin.path=" + skinFolder + "\n");
    if (pointerFile) write("avd/" + device + ".ini", "avd.ini.encoding=UTF-8\npath = " + deviceFolder + "\n");
    return skinFolder;
}

void writePNG(const std::string& path, int width, int height, plat::RGBA8 base,
              const std::vector<ColourArea>& areas) {
    boost::json::array list;
    for (const auto& [r, c] : areas) {
        // The script slices rows by whole pixels, so fractional edges are rounded here. Parts of
        // an area outside the picture are clipped by the script.
        list.push_back(boost::json::array{std::lround(r.x()), std::lround(r.y()), std::lround(r.width()),
                                          std::lround(r.height()), colourJSON(c)});
    }
    const boost::json::object spec{{"base", colourJSON(base)}, {"areas", list}};
    // With -c the script is the program text, and the arguments after it start at sys.argv[1].
    auto result = plat::runProcess(python(), {"-c", kWritePNG, path, std::to_string(width),
                                              std::to_string(height), plat::json::write(spec)});
    if (!result || result->exitStatus != 0)
        throw std::runtime_error("python3 could not write " + path + ": " +
                                 (result ? result->errorOutput : ""));
}

plat::Image picture(plat::Size size, plat::RGBA8 base, const std::vector<ColourArea>& areas, double scale) {
    // Points times scale, at least one pixel: 600 points at scale 2 make 1200 pixels.
    const int w = std::max(1, int(std::lround(size.width * scale)));
    const int h = std::max(1, int(std::lround(size.height * scale)));
    plat::BitmapContext bc(w, h, scale);
    auto& ctx = bc.context();
    ctx.setFillColor(colour(base));
    ctx.fillRect(plat::Rect(0, 0, size.width, size.height));
    for (const auto& [r, c] : areas) {
        ctx.setFillColor(colour(c));
        // In a picture 100 points high, an area at y 10 and 20 high has maxY 30 and is filled from
        // y 70 up. Later areas cover earlier ones.
        ctx.fillRect(plat::Rect(r.x(), size.height - r.maxY(), r.width(), r.height()));  // y grows upward
    }
    return bc.makeImage();
}

EmulatorWindowFixture EmulatorWindowFixture::make(const Options& o, pid_t pid) {
    EmulatorWindowFixture f;
    f.app = launch({pid, "qemu-system-x86_64", "com.google.android.emulator", "30.0", "6885378"});
    f.window = desktop::window(f.app, o.title, o.frame);
    // The number must be set before show(), which uses it to address the window's picture.
    f.number = publishWindow(f.window);
    f.show(o.content, o.scale);
    return f;
}

void EmulatorWindowFixture::show(const plat::Image& content, double scale) const {
    const plat::Size size = window->frame().value_or(plat::Rect()).size;
    // The default frame of 600 x 1072 leaves 600 x 1050 below the strip of 22.
    const plat::Rect below(0, kTitleBar, size.width, size.height - kTitleBar);
    plat::Image whole = picture(size, kEmulatorTitleBarColour, {{below, {128, 128, 128, 255}}}, scale);
    if (content) {
        whole.lockFocus();
        // Drawn from the bottom left, the content ends where the title strip begins. Without
        // content the grey area stays.
        content.drawInRect(plat::Rect(0, 0, below.width(), below.height()));
        whole.unlockFocus();
    }
    plat::ws::Server::current()->setPicture(number, whole);
}

}  // namespace orvtest::desktop
