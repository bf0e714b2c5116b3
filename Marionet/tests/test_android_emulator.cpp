#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <regex>

#include "Marionet/AXAndroidEmulatorWindow.h"
#include "SkinLayoutTokens.h"
#include "Watchdog.h"
#include "accessibility/Desktop.h"
#include "clock/Clock.h"
#include "foundation/Files.h"
#include "testing/TestSupport.h"
#include "testing/desktop/AndroidFixtures.h"
#include "ui/Window.h"

using namespace Marionet;
using namespace orvtest::desktop;
using plat::Rect;
using plat::RGBA8;
using plat::ax::AXError;
using plat::ax::AXException;
using plat::ax::Call;

namespace {

constexpr const char* kTitle = "Android Emulator - Nexus_5X_API_28:5554";
constexpr const char* kDevice = "Nexus_5X_API_28";
constexpr RGBA8 kSkin{40, 80, 120, 255};
constexpr RGBA8 kDisplay{250, 250, 20, 255};

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

struct LayoutSpec {
    double width = 1200, height = 2100;  // the layout
    Rect display{0, 0, 1080, 1920};      // parts.device.display
    plat::Point part{60, 90};            // the layout's part named device
    std::string name = "portrait";
    std::string displayWidth;  // replaces the display's width when not empty
};

// A skin layout as the emulator's skins have them: a comment, the parts, then the layouts.
std::string layoutText(const LayoutSpec& s) {
    std::string text = R"(# @name skin of a Nexus 5X
parts {
    device {
        display {
            width   @dW
            height  @dH
            x       @dX
            y       @dY
        }
    }
    @name {
        background {
            image   background.png
        }
    }
}
layouts {
    @name {
        width     @LW
        height    @LH
        event     EV_SW:0:1
        part1 {
            name    @name
            x       0
            y       0
        }
        part2 {
            name    device
            x       @pX
            y       @pY
        }
    }
}
)";
    const std::pair<std::string, std::string> fills[] = {
        {"@name", s.name},
        {"@dW", s.displayWidth.empty() ? num(s.display.size.width) : s.displayWidth},
        {"@dH", num(s.display.size.height)},
        {"@dX", num(s.display.origin.x)},
        {"@dY", num(s.display.origin.y)},
        {"@LW", num(s.width)},
        {"@LH", num(s.height)},
        {"@pX", num(s.part.x)},
        {"@pY", num(s.part.y)}};
    for (const auto& [mark, value] : fills) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

struct Folder : AndroidDirectoryProvider {
    explicit Folder(std::optional<std::string> p) : path(std::move(p)) {}
    std::optional<std::string> androidDirectory() const override { return path; }
    std::optional<std::string> path;
};

// RGBA of the pixel at (x, y) from the top left of a buffer `width` pixels wide.
RGBA8 at(const std::vector<std::uint8_t>& bytes, int width, int x, int y) {
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

}  // namespace

// --- The files ------------------------------------------------------------------------------------------

TEST(AndroidFiles, TheTitleNamesTheDevice) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {kTitle, kDevice},
        {"Android Emulator - my:device:5554", "my:device"},  // up to the last colon
        {"Android Emulator - :5554", ""},
        {"Nexus_5X_API_28:5554", std::nullopt},
        {"Android Emulator - Nexus_5X_API_28", std::nullopt},
        {"a:Android Emulator - Nexus", std::nullopt},  // the colon lies before the device
    };
    for (const auto& [title, name] : cases) EXPECT_EQ(AndroidFiles::deviceName(title), name) << title;
}

TEST(AndroidFiles, KeyValueLinesNeedExactlyOneEqualsSign) {
    const struct {
        const char* text;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"avd.ini.encoding=UTF-8\n path = /x/Nexus.avd \n", "path", "/x/Nexus.avd"},
        {"path=/a=b\n", "path", std::nullopt},
        {"Path=/a\n", "path", std::nullopt},
        {"path=/first\r\npath=/second\r\n", "path", "/first"},
        {"# comment\n[section]\nskin.path\t=\t/skins/x\u2028next=1", "skin.path", "/skins/x"},
        {"path\n=/a", "path", std::nullopt},
        {"path=\xff\n", "path", std::nullopt},  // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(AndroidFiles::iniValue(c.text, c.key), c.value) << c.text;
}

TEST(AndroidFiles, TheLayoutReaderKeepsSectionsAndKeyPaths) {
    auto read = AndroidFiles::readSkinLayout(layoutText({}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->layoutNames, std::vector<std::string>{"portrait"});
    const std::map<std::string, std::string> expected = {
        {"parts.device.display.width", "1080"},
        {"parts.device.display.height", "1920"},
        {"parts.device.display.x", "0"},
        {"parts.device.display.y", "0"},
        {"parts.portrait.background.image", "background.png"},
        {"layouts.portrait.width", "1200"},
        {"layouts.portrait.height", "2100"},
        {"layouts.portrait.event", "EV_SW:0:1"},
        {"layouts.portrait.part1.name", "portrait"},
        {"layouts.portrait.part1.x", "0"},
        {"layouts.portrait.part1.y", "0"},
        {"layouts.portrait.part2.name", "device"},
        {"layouts.portrait.part2.x", "60"},
        {"layouts.portrait.part2.y", "90"}};
    EXPECT_EQ(read->values, expected);  // the leading comment is gone
}

TEST(AndroidFiles, CommentsBracesAndEmptyText) {
    auto read = AndroidFiles::readSkinLayout(
        "\n  # skin\n# second\n}\nlayouts {\n  land {\n  # word\n"
        "  height }\n  }\n  port { }\nkey value\n");
    ASSERT_TRUE(read);
    // Only a comment at the very start goes: "# second" is a key and its value. A stray "}" is
    // ignored; a "}" after a key on its line is that key's value; sections left open stay open.
    const std::map<std::string, std::string> expected = {
        {"#", "second"}, {"layouts.land.#", "word"}, {"layouts.land.height", "}"}, {"layouts.key", "value"}};
    EXPECT_EQ(read->values, expected);
    EXPECT_EQ(read->layoutNames, (std::vector<std::string>{"land", "port"}));

    EXPECT_FALSE(AndroidFiles::readSkinLayout(""));
    EXPECT_FALSE(AndroidFiles::readSkinLayout("  \n# only a comment"));
    EXPECT_FALSE(AndroidFiles::readSkinLayout("parts {\n\xc3\x28 1\n}"));  // not UTF-8
}

// The tokens are what the layout pattern finds one after another (std::regex runs the same
// pattern with the same leftmost, backtracking search; on ASCII its \s is the platform's).
TEST(AndroidFiles, LayoutTokensAreThePatternsMatches) {
    const std::regex pattern(R"(\}|\s*[^\{\}\s]+\s*(?:\{|\S+))");
    const char alphabet[] = {' ', ' ', '\t', '\n', '\v', '\f', '\r', '{', '}', 'a', 'b', '#', '.'};
    std::mt19937 random(23);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const auto length = random() % 24;
        for (unsigned i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
        std::vector<std::string> expected;
        for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
            expected.push_back(it->str());
        const std::u32string wide(text.begin(), text.end());
        std::vector<std::string> got;
        for (auto token :
             detail::layoutTokens(wide, [](char32_t c) { return c == ' ' || (c >= 9 && c <= 13); }))
            got.emplace_back(token.begin(), token.end());
        ASSERT_EQ(got, expected) << '"' << text << '"';
    }
}

TEST(AndroidFiles, LongRunsOfSpaceReadInLinearTime) {
    // Searching with the pattern took quadratic time here: 41 s for 80,000 spaces; the linear
    // reading takes about 10 ms. The bound only has to tell the two apart on a loaded 2-core
    // machine (0.3 s seen there); bench/skin_layout holds the figure.
    const std::string spaces(80000, ' ');
    ASSERT_TRUE(AndroidFiles::readSkinLayout("warm up"));
    // The reading thread's processor time: other threads of the test process do not count.
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    const double start = now();
    auto read = AndroidFiles::readSkinLayout("key" + spaces + "value");
    const double seconds = now() - start;
    ASSERT_TRUE(read);
    EXPECT_EQ(read->values, (std::map<std::string, std::string>{{"key", "value"}}));

    // A lone word at the end: the pattern's backtracking takes its last character as the value
    // (the pair is then the word alone), and finds nothing for a single character.
    auto lone = AndroidFiles::readSkinLayout("k v\nlone" + spaces);
    auto single = AndroidFiles::readSkinLayout(spaces + "x" + spaces);
    ASSERT_TRUE(lone && single);
    EXPECT_EQ(lone->values, (std::map<std::string, std::string>{{"k", "v"}, {"lone", "lone"}}));
    EXPECT_TRUE(single->values.empty());
    if (orvtest::boundsRelaxed()) GTEST_SKIP() << "processor time not bounded here: the sanitizers slow every access";
    EXPECT_LT(seconds, 2.0) << "processor time";
}

TEST(AndroidFiles, LayoutWhiteSpaceIsTheUnicodeOne) {
    // No-break space, next line and line separator separate like a space; an ideographic full stop
    // does not.
    auto read = AndroidFiles::readSkinLayout("a\u00a0{ k\u2028v \u0085 w\u3002x y }");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->values, (std::map<std::string, std::string>{{"a.k", "v"}, {"a.w\u3002x", "y"}}));
}

TEST(AndroidFiles, NumbersAreWholeTexts) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1080", 1080},           {"30.9", 30.9},     {"-5", -5},           {"1e3", 1000},        {"+2", 2},
        {"1080px", std::nullopt}, {"", std::nullopt}, {" 1", std::nullopt}, {"1,5", std::nullopt}};
    for (const auto& [text, value] : cases) EXPECT_EQ(AndroidFiles::number(text), value) << text;
}

class AndroidSkinTest : public ::testing::Test {
protected:
    std::optional<AndroidFiles::Skin> find(const std::string& title = kTitle) {
        return AndroidFiles::findSkin(title, android.path());
    }
    AndroidFolder android;
};

TEST_F(AndroidSkinTest, ThePointerFileLeadsToTheDeviceFolderElseTheFolderBesideIt) {
    const std::string skin = android.addDevice(kDevice, layoutText({}), /*pointerFile=*/false);
    auto found = find();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder, skin);
    EXPECT_EQ(found->layoutName, "portrait");
    EXPECT_EQ(found->layoutWidth, 1200);
    EXPECT_EQ(found->layoutHeight, 2100);
    EXPECT_EQ(
        (std::vector<double>{found->displayX, found->displayY, found->displayWidth, found->displayHeight}),
        (std::vector<double>{0, 0, 1080, 1920}));
    EXPECT_EQ(found->partX, 60);
    EXPECT_EQ(found->partY, 90);
    EXPECT_EQ(found->background, skin + "/background.png");

    // A pointer file with spaces around its value names a device folder elsewhere.
    LayoutSpec other;
    other.width = 1000;
    android.write("other-skin/layout", layoutText(other));
    android.write("elsewhere/Nexus.avd/config.ini", "skin.path = " + android.path() + "/other-skin\n");
    android.write("avd/" + std::string(kDevice) + ".ini",
                  " path = " + android.path() + "/elsewhere/Nexus.avd \n");
    found = find();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder, android.path() + "/other-skin");
    EXPECT_EQ(found->layoutWidth, 1000);
}

TEST_F(AndroidSkinTest, ADeviceNameThatIsNoSafeComponentNamesNothing) {
    // "<android>/avd/../x.avd" would be a complete device.
    android.addDevice("x", layoutText({}));
    android.write("x.avd/config.ini", "skin.path=" + android.path() + "/skins/nexus_5x\n");
    EXPECT_TRUE(find("Android Emulator - x:5554"));
    EXPECT_FALSE(find("Android Emulator - ../x:5554"));
    EXPECT_FALSE(find("Android Emulator - :5554"));
    EXPECT_FALSE(AndroidFiles::findSkin(kTitle, std::nullopt));
}

TEST_F(AndroidSkinTest, FilesBeyondTheCapOrNotRegularAreNoSkin) {
    const std::string skin = android.addDevice(kDevice, layoutText({}));
    ASSERT_TRUE(find());
    const std::string layout = layoutText({});
    // Padded with a comment-free tail of spaces to just over 1 MiB, the same layout is refused.
    android.write(skin.substr(android.path().size() + 1) + "/layout",
                  layout + std::string((1 << 20) + 1 - layout.size(), ' '));
    EXPECT_FALSE(find());
    android.write(skin.substr(android.path().size() + 1) + "/layout",
                  layout + std::string((1 << 20) - layout.size(), ' '));
    EXPECT_TRUE(find());
    // A named pipe without a writer in place of the layout: refused without waiting for one.
    ASSERT_TRUE(plat::fs::removeItem(skin + "/layout"));
    ASSERT_EQ(::mkfifo((skin + "/layout").c_str(), 0600), 0);
    marionet_test::Watchdog watchdog("reading a named pipe as the layout");
    EXPECT_FALSE(find());
}

TEST_F(AndroidSkinTest, WhatTheLayoutMustHold) {
    LayoutSpec withUnit;
    withUnit.displayWidth = "1080px";
    LayoutSpec oddName;
    oddName.name = "a(b";
    LayoutSpec zeroOffset;
    zeroOffset.part = {0, 0};
    std::string landscapeFirst = layoutText({});
    landscapeFirst.replace(landscapeFirst.find("layouts {\n") + 10, 0,
                           "    landscape {\n        height 1200\n        part1 {\n            name device\n"
                           "            x 1\n            y 2\n        }\n    }\n");
    std::string noDevice = layoutText({});
    noDevice.replace(noDevice.find("name    device"), 14, "name    screen");

    const struct {
        const char* name;
        std::string layout;
        bool found;
        std::string layoutName;
    } cases[] = {
        {"a width with a unit is no number", layoutText(withUnit), false, ""},
        {"a name that is no pattern is taken literally", layoutText(oddName), true, "a(b"},
        {"a layout without a width is passed over", landscapeFirst, true, "portrait"},
        {"no part named device", noDevice, false, ""},
        {"the part's offset may be zero", layoutText(zeroOffset), true, "portrait"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        android.addDevice(kDevice, c.layout);
        auto found = find();
        ASSERT_EQ(bool(found), c.found);
        if (found) {
            EXPECT_EQ(found->layoutName, c.layoutName);
        }
    }
}

// --- The window's content ---------------------------------------------------------------------------------

class AndroidWindowTest : public ::testing::Test {
protected:
    void SetUp() override { screens(900); }

    static void screens(double height, double scale = 1) {
        plat::Screen::setScreens({std::make_shared<plat::Screen>(Rect(0, 0, 1440, height),
                                                                 Rect(0, 0, 1440, height - 23), scale, 1)});
    }

    std::shared_ptr<AXAndroidEmulatorWindow> emulator(const EmulatorWindowFixture& f) {
        auto appElement = f.app.element;
        auto app = std::make_shared<XCApplication>([appElement] { return appElement->handle(); });
        return std::make_shared<AXAndroidEmulatorWindow>(app, f.window->handle(), folder);
    }

    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;  // restores the screens
    plat::ManualClock::Scope clock;
    AndroidFolder android;
    std::shared_ptr<Folder> folder = std::make_shared<Folder>(android.path());
};

TEST_F(AndroidWindowTest, WithoutADeviceTheWholeWindowBelowItsTitleBar) {
    EmulatorWindowFixture::Options o;
    o.title = "Android Emulator";
    auto window = emulator(EmulatorWindowFixture::make(o));
    ScrollableContent c = window->content(Rect(100, 800, 400, 722));
    EXPECT_EQ(c.size, (plat::Size{400, 700}));
    EXPECT_EQ(c.scrollOffset, (plat::Point{0, 0}));
    EXPECT_EQ(c.overlaidRect, Rect(100, 778, 400, 700));
    EXPECT_FALSE(window->contentSnapshot());
    EXPECT_TRUE(server->imageRequests().empty());
}

TEST_F(AndroidWindowTest, TheLayoutScaledToTheWindow) {
    LayoutSpec centred;
    LayoutSpec cut = centred;
    cut.display = Rect(1.8, 0, 1080, 1921);  // 30.9 and 960.5
    LayoutSpec square;
    square.width = square.height = 1000;
    square.display = Rect(100, 200, 800, 600);
    square.part = {0, 0};
    LayoutSpec zeroWidth = centred;
    zeroWidth.width = 0;
    const struct {
        const char* name;
        LayoutSpec layout;
        Rect window;
        plat::Size size;
        Rect overlaid;
    } cases[] = {
        {"centred", centred, Rect(0, 1000, 600, 1072), {540, 960}, Rect(30, 933, 540, 960)},
        {"cut toward zero", cut, Rect(0, 1000, 600, 1072), {540, 960}, Rect(30, 933, 540, 960)},
        {"square layout, square window: straight",
         square,
         Rect(0, 1000, 500, 522),
         {400, 300},
         Rect(50, 878, 400, 300)},
        {"square layout, wide window: turned",
         square,
         Rect(0, 1000, 1000, 522),
         {600, 400},
         Rect(200, 928, 600, 400)},
        {"a layout width of 0 falls back",
         zeroWidth,
         Rect(0, 1000, 600, 1072),
         {600, 1050},
         Rect(0, 978, 600, 1050)},
    };
    auto f = EmulatorWindowFixture::make({});
    auto window = emulator(f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        android.addDevice(kDevice, layoutText(c.layout));
        ScrollableContent content = window->content(c.window);
        EXPECT_EQ(content.size, c.size);
        EXPECT_EQ(content.scrollOffset, (plat::Point{0, 0}));
        EXPECT_EQ(content.overlaidRect, c.overlaid);
    }
}

// The display off centre: r1 = (50, 45, 540, 960) by the layout's left margin, r2 = (10, 45, 540,
// 960) by its right one; the strip between them runs from 13 to 47 across and 45 to 1005 down.
// A screen 1100 high holds the window (0, 0, 600, 1072), so its rectangle is (0, 1100, 600, 1072).
class AndroidPictureTest : public AndroidWindowTest {
protected:
    void SetUp() override {
        screens(1100);
        LayoutSpec offCentre;
        offCentre.part = {100, 90};
        skin = android.addDevice(kDevice, layoutText(offCentre));
        writePNG(skin + "/background.png", 600, 1050, kSkin);
        f = EmulatorWindowFixture::make({});
        window = emulator(f);
    }

    // The content area: the skin, with the areas in their colours.
    void show(const std::vector<ColourArea>& areas) const { f.show(picture({600, 1050}, kSkin, areas)); }
    double chosenX() { return window->content(kRect).overlaidRect.x(); }

    const Rect kRect{0, 1100, 600, 1072};
    const Rect r1{50, 45, 540, 960}, r2{10, 45, 540, 960};
    std::string skin;
    EmulatorWindowFixture f;
    std::shared_ptr<AXAndroidEmulatorWindow> window;
};

TEST_F(AndroidPictureTest, TheWindowPictureDecidesWhereTheDisplayLies) {
    EXPECT_FALSE(window->contentSnapshot());  // nothing cut yet

    show({{r1, kDisplay}});
    ScrollableContent c = window->content(kRect);
    EXPECT_EQ(c.size, (plat::Size{540, 960}));
    EXPECT_EQ(c.overlaidRect, Rect(50, 1033, 540, 960));
    auto requests = server->imageRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rect, Rect(0, 22, 600, 1050));
    EXPECT_EQ(requests[0].listOptions, 8u);
    EXPECT_EQ(requests[0].relativeTo, f.number);
    EXPECT_EQ(requests[0].imageOptions, 0u);
    // The snapshot is the display, cut from the window's picture.
    plat::Image snapshot = window->contentSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot.pixelWidth(), 540);
    EXPECT_EQ(snapshot.pixelHeight(), 960);
    for (auto [x, y] : {std::pair{0, 0}, {539, 0}, {0, 959}, {539, 959}})
        EXPECT_EQ(snapshot.pixel(x, y), kDisplay);

    show({{r2, kDisplay}});
    EXPECT_EQ(window->content(kRect).overlaidRect, Rect(10, 1033, 540, 960));
    EXPECT_EQ(window->contentSnapshot().pixel(0, 0), kDisplay);
}

TEST_F(AndroidPictureTest, OnlyTheStripIsCompared) {
    const struct {
        int x, y;
        double chosen;
    } marks[] = {{13, 45, 10}, {47, 1005, 10}, {12, 500, 50}, {48, 500, 50}, {30, 44, 50}, {30, 1006, 50}};
    for (const auto& m : marks) {
        SCOPED_TRACE(std::to_string(m.x) + ", " + std::to_string(m.y));
        show({{Rect(m.x, m.y, 1, 1), kDisplay}});
        EXPECT_EQ(chosenX(), m.chosen);
    }
}

TEST_F(AndroidPictureTest, APixelMatchesWithinTenPerByte) {
    for (auto [difference, chosen] : {std::pair{10, 50.0}, {11, 10.0}, {-10, 50.0}, {-11, 10.0}}) {
        SCOPED_TRACE(difference);
        RGBA8 near = kSkin;
        near.g = std::uint8_t(kSkin.g + difference);
        f.show(picture({600, 1050}, near));
        EXPECT_EQ(chosenX(), chosen);
    }
}

TEST_F(AndroidPictureTest, WithoutAComparisonTheFirstCandidate) {
    show({{r2, kDisplay}});
    ASSERT_EQ(chosenX(), 10);

    screens(900);  // no screen holds the content area
    EXPECT_EQ(chosenX(), 50);
    screens(1100);
    plat::fs::removeItem(skin + "/background.png");
    EXPECT_EQ(chosenX(), 50);
    writePNG(skin + "/background.png", 600, 1050, kSkin);
    window->setCachedWindowId(std::int64_t(1) << 33);  // no window picture
    EXPECT_EQ(chosenX(), 50);
    EXPECT_FALSE(window->contentSnapshot());
}

TEST_F(AndroidPictureTest, CandidatesMoreThanFourApartAreCompared) {
    // Part at x 64: r1.x 32, r2.x 28, no strip. At 65: 32 and 27 (27.5 cut), a strip of 29 to 30.
    for (auto [partX, chosen] : {std::pair{64.0, 32.0}, {65.0, 27.0}}) {
        SCOPED_TRACE(partX);
        LayoutSpec s;
        s.part = {partX, 90};
        android.addDevice(kDevice, layoutText(s));
        show({{Rect(chosen == 32 ? 28 : 27, 45, 540, 960), kDisplay}});
        EXPECT_EQ(chosenX(), chosen);
    }
}

TEST_F(AndroidPictureTest, APictureAtTwiceTheScaleStaysInsideBothBuffers) {
    // Indexed by the picture's width, the skin's buffer ends halfway down the strip: the
    // comparison stops there and keeps the first candidate.
    screens(1100, 2);
    f.show(picture({600, 1050}, kSkin), 2);
    ScrollableContent c;
    ASSERT_NO_THROW(c = window->content(kRect));
    EXPECT_EQ(c.overlaidRect, Rect(50, 1033, 540, 960));
    EXPECT_TRUE(window->contentSnapshot());
}

TEST_F(AndroidPictureTest, ReadFailuresOfTheWindow) {
    const plat::Image kept = picture({10, 10}, kDisplay);
    window->setSnapshot(kept);
    f.window->inject(Call::copyAttribute, "AXTitle", AXError::failure);
    EXPECT_THROW(window->content(kRect), AXException);
    EXPECT_TRUE(window->snapshot().sameImage(kept));

    f.window->inject(Call::windowId, "", AXError::failure, -1);
    EXPECT_THROW(window->content(kRect), AXException);
    EXPECT_FALSE(window->snapshot());
}

// --- Pixel bytes
// ---------------------------------------------------------------------------------------------

TEST(AndroidPixels, OrientationsTurnThePictureAsTheyName) {
    // 50 × 100, written by python3: black, a red square at the top left, a half-transparent blue
    // one at the top right.
    AndroidFolder folder;
    const std::string path = folder.path() + "/picture.png";
    writePNG(path, 50, 100, {0, 0, 0, 255},
             {{Rect(0, 0, 10, 10), {255, 0, 0, 255}}, {Rect(40, 0, 10, 10), {0, 0, 255, 128}}});
    const plat::Image image = plat::Image::fromFile(path);
    ASSERT_TRUE(image);
    const RGBA8 black{0, 0, 0, 255}, red{255, 0, 0, 255}, blue{0, 0, 128, 128};  // premultiplied, alpha last

    const struct {
        int orientation;
        std::vector<std::pair<std::pair<int, int>, RGBA8>> pixels;
    } cases[] = {
        // Turned by −π/2 and moved by (−50, 0): the top edge becomes the right edge.
        {6, {{{95, 5}, red}, {{95, 45}, blue}, {{5, 5}, black}, {{50, 25}, black}}},
        // Turned by +π/2 and moved by (0, −100): the top edge becomes the left edge.
        {8, {{{5, 45}, red}, {{5, 5}, blue}, {{95, 45}, black}}},
        // Drawn without turning, stretched into 100 × 50.
        {3, {{{10, 2}, red}, {{90, 2}, blue}, {{50, 25}, black}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        auto bytes = CGImage::data(image, plat::Size{100, 50}, c.orientation);
        ASSERT_TRUE(bytes);
        ASSERT_EQ(bytes->size(), 100u * 50 * 4);
        for (const auto& [point, colour] : c.pixels) {
            const RGBA8 got = at(*bytes, 100, point.first, point.second);
            for (int k = 0; k < 4; ++k) {
                const int want[] = {colour.r, colour.g, colour.b, colour.a};
                const int have[] = {got.r, got.g, got.b, got.a};
                EXPECT_NEAR(have[k], want[k], 1) << point.first << ", " << point.second << " byte " << k;
            }
        }
    }

    auto own = CGImage::data(image, std::nullopt, 1);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->size(), 50u * 100 * 4);
    EXPECT_EQ(at(*own, 50, 5, 5), red);
    EXPECT_EQ(CGImage::data(image, plat::Size{100.9, 50.2}, 1)->size(), 100u * 50 * 4);

    EXPECT_FALSE(CGImage::data(image, plat::Size{0, 10}, 1));
    EXPECT_FALSE(CGImage::data(image, plat::Size{NAN, 10}, 1));
    EXPECT_FALSE(CGImage::data(image, plat::Size{INFINITY, 10}, 1));
    EXPECT_FALSE(CGImage::data(image, plat::Size{1e6, 1e6}, 1));
    EXPECT_FALSE(CGImage::data(image, std::nullopt, 1, 3));
    EXPECT_FALSE(CGImage::data(plat::Image(), std::nullopt, 1));
}
