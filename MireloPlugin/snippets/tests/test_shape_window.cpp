#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dispatch/Dispatch.h"
#include "ShapeFixtures.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "snippets/ShapeViewController.h"
#include "snippets/SyntaxHighlighter.h"
#include "testing/TestSupport.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Pasteboard.h"
#include "ui/SystemColors.h"
#include "utilities/AppIdentity.h"

namespace mirelo {
namespace {

// The window the View panel opens for a layer of the star's bundle.
std::shared_ptr<ShapeViewController> shapeWindow(LayerPtr layer, std::optional<double> version, CodeNotation notation) {
    const double baseline = layer->multiplier();
    auto controller = ShapeViewController::make(std::move(layer), fixtures::kStarBundleId, version, baseline);
    controller->language = notation;
    return controller;
}

// The colour every character of a word has, or none when they differ.
std::optional<plat::Color> wordColor(const plat::AttributedString& text, const std::string& word) {
    const std::u16string needle(word.begin(), word.end());
    const auto at = text.utf16().find(needle);
    if (at == std::u16string::npos) return std::nullopt;
    auto first = text.attributesAt(at).foregroundColor;
    for (std::size_t i = at; i < at + needle.size(); ++i)
        if (text.attributesAt(i).foregroundColor != first) return std::nullopt;
    return first;
}

class ShapeWindow : public testing::Test {
protected:
    void SetUp() override { fixtures::writeShapeSVG("star-1.svg", fixtures::starSVG()); }
    orvtest::TempHome home_;
};

TEST_F(ShapeWindow, OpensOnTheLanguageOfTheProjectAndTheNotation) {
    struct Case {
        std::optional<double> version;
        CodeNotation notation;
        long entry;
        const char* marker;  // a line only that language's drawing code has
    };
    const Case cases[] = {{3.1, CodeNotation::swift, 1, "let context = UIGraphicsGetCurrentContext()!"},
                          {4.2, CodeNotation::swift, 1, "context.rotate(by: 15"},
                          {std::nullopt, CodeNotation::swift, 0, "CGContextRotateCTM(context, 15"},
                          {2.3, CodeNotation::swift, 0, "CGContextRotateCTM(context, 15"},
                          {3.1, CodeNotation::objC, 2, "UIBezierPath *star_1 = [UIBezierPath bezierPath];"},
                          {std::nullopt, CodeNotation::objC, 2, "CGContextRef context"}};
    for (const auto& c : cases) {
        auto controller = shapeWindow(fixtures::starLayer(), c.version, c.notation);
        controller->prepare();
        auto popUp = controller->langPopUpButton.lock();
        EXPECT_EQ(popUp->itemTitles(), (std::vector<std::string>{"Swift 2", "Swift 3/4", "Obj-C"}));
        EXPECT_EQ(popUp->indexOfSelectedItem(), c.entry);
        EXPECT_EQ(controller->modeSegmentedControl.lock()->selectedSegment(), 0);
        const auto& shown = controller->sourceTextView->textStorage();
        EXPECT_NE(shown.string().find(c.marker), std::string::npos) << c.entry << "\n" << shown.string();
        // "Star 1" is drawn as star_1, shown plainly; the whole text is in the code font.
        EXPECT_EQ(wordColor(shown, "star_1"), syntaxPlainColor()) << shown.string();
        for (const auto& run : shown.runs()) EXPECT_EQ(run.attributes.font, syntaxFont());
    }
}

TEST_F(ShapeWindow, ModesOfferTheirLanguages) {
    auto controller = shapeWindow(fixtures::starLayer(), 3.1, CodeNotation::swift);
    controller->prepare();
    auto popUp = controller->langPopUpButton.lock();
    auto mode = controller->modeSegmentedControl.lock();
    auto shown = [&controller] { return controller->sourceTextView->string(); };

    popUp->performSelectItem(2);
    EXPECT_NE(shown().find("[UIBezierPath bezierPath]"), std::string::npos);
    // Play mode with Obj-C chosen: the two Swift entries, the project's version chosen.
    mode->performClickOnSegment(1);
    EXPECT_EQ(popUp->itemTitles(), (std::vector<std::string>{"Swift 2", "Swift 3/4"}));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
    EXPECT_NE(shown().find("PlaygroundPage.current.liveView"), std::string::npos) << shown();
    popUp->performSelectItem(0);
    EXPECT_NE(shown().find("XCPlaygroundPage"), std::string::npos) << shown();
    // Back to drawing code: three entries, chosen as when the window opened, not as before.
    mode->performClickOnSegment(0);
    EXPECT_EQ(popUp->itemTitles(), (std::vector<std::string>{"Swift 2", "Swift 3/4", "Obj-C"}));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
    EXPECT_EQ(shown().find("Playground"), std::string::npos) << shown();

    // Without a version, play mode opens on Swift 2.
    auto older = shapeWindow(fixtures::starLayer(), std::nullopt, CodeNotation::objC);
    older->prepare();
    older->modeSegmentedControl.lock()->performClickOnSegment(1);
    EXPECT_EQ(older->langPopUpButton.lock()->indexOfSelectedItem(), 0);

    // Copy leaves the plain text alone on the pasteboard.
    controller->actionCopy(nullptr);
    auto board = plat::Pasteboard::general();
    EXPECT_EQ(board->types(), (std::vector<std::string>{plat::PasteboardType::String}));
    EXPECT_EQ(board->stringForType(), shown());
}

TEST_F(ShapeWindow, AnUnnamedLayerShowsItsCodeUnderPath) {
    auto controller = shapeWindow(fixtures::starLayer(std::nullopt), 3.1, CodeNotation::swift);
    controller->prepare();
    const auto& shown = controller->sourceTextView->textStorage();
    EXPECT_NE(shown.string().find("let path = UIBezierPath()"), std::string::npos) << shown.string();
    EXPECT_EQ(wordColor(shown, "path"), syntaxPlainColor());
}


// An SVG of one path of `commands` line commands, about 8 bytes each.
std::string manyLinesSVG(std::size_t commands) {
    std::string d = "M0 0";
    d.reserve(commands * 9 + 8);
    for (std::size_t i = 0; i < commands; ++i) d += i % 2 ? " L" + std::to_string(i % 97) + " 9" : " L3 " + std::to_string(i % 89);
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><path d=")" + d + R"(" fill="#000"/></svg>)";
}

// Code is made and coloured on the main thread: a shape beyond the cap says so, in red, with one
// log line, whether its path or only its code is too large.
TEST_F(ShapeWindow, AShapeTooLargeToShowAsCodeSaysSo) {
    for (std::size_t commands : {std::size_t(20'000), ShapeViewController::kMaxShapeCodeBytes / 8 + 1}) {
        fixtures::writeShapeSVG("star-1.svg", manyLinesSVG(commands));
        plat::LogCapture log;
        auto controller = shapeWindow(fixtures::starLayer(), 3.1, CodeNotation::swift);
        controller->prepare();
        const auto& shown = controller->sourceTextView->textStorage();
        EXPECT_EQ(shown.string(), "// This shape is too large to show as code: its drawing code would pass 512 KB.") << commands;
        ASSERT_EQ(shown.runs().size(), 1u);
        EXPECT_EQ(shown.runs()[0].attributes.foregroundColor, plat::systemRedColor());
        EXPECT_EQ(log.messages(), (std::vector<std::string>{"Shape code of layer star:1 not shown: more than 524288 bytes"}));
    }
    // Below the cap the code shows as ever.
    fixtures::writeShapeSVG("star-1.svg", manyLinesSVG(2'000));
    auto controller = shapeWindow(fixtures::starLayer(), 3.1, CodeNotation::swift);
    controller->prepare();
    EXPECT_NE(controller->sourceTextView->textStorage().string().find("addLine"), std::string::npos);
}

// A 7.6 MB SVG (inside the reader's limits) ends in a child process limited to 2 s of CPU, and
// takes less than 300 MB.
TEST_F(ShapeWindow, ASevenMegabyteShapeEndsInBoundedTimeAndMemory) {
    const std::string svg = manyLinesSVG(1'300'000);
    ASSERT_GT(svg.size(), 7'000'000u);
    fixtures::writeShapeSVG("star-1.svg", svg);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit cpu{2, 2};
        ::setrlimit(RLIMIT_CPU, &cpu);
        auto controller = shapeWindow(fixtures::starLayer(), 3.1, CodeNotation::swift);
        controller->prepare();
        const bool refused = controller->sourceTextView->textStorage().string().rfind("// This shape is too large", 0) == 0;
        ::_exit(refused ? 0 : 3);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(usage.ru_maxrss, 300 * 1024) << "kilobytes";
}

// The code's size is its elements times the name: a 407 KB shape of a layer named by 100,000
// characters is refused before any code is made, in well under a second and 300 MB (it took 80 s
// and 5.7 GB to find it too large).
TEST_F(ShapeWindow, ALongNameOverManyElementsIsRefusedBeforeTheCodeIsMade) {
    std::string d = "M0 0";
    for (int i = 0; d.size() < 407'000; ++i)
        d += " C" + std::to_string(i % 90) + ".25 1.5 " + std::to_string(i % 70) + ".75 2.5 3.125 " + std::to_string(i % 50) + ".5";
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><path d=")" + d +
                            R"(" fill="#000"/></svg>)";
    ASSERT_LT(svg.size(), 420'000u);
    fixtures::writeShapeSVG("star-1.svg", svg);
    const auto run = orvtest::runLimitedChild(
        [] {
            auto controller = shapeWindow(fixtures::starLayer(std::string(100'000, 'x')), 3.1, CodeNotation::swift);
            controller->prepare();
            return controller->sourceTextView->textStorage().string().rfind("// This shape is too large", 0) == 0 ? 0 : 3;
        },
        orvtest::kCpuScale);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.status << " after " << run.cpuSeconds << " s";
    EXPECT_EQ(run.status, 0);
    if (!orvtest::boundsRelaxed()) {
        EXPECT_LT(run.maxResidentKilobytes, 300 * 1024);
    }
}

// One path element with 160,000 attributes (1.8 MB, under the window's file cap) held the main
// thread 9 s in the XML library: it is refused before the library sees it, with the error text. In
// UTF-16, as many as the cap holds passed the scan, which read bytes, and held it 6 s.
TEST_F(ShapeWindow, AnElementOfManyAttributesIsRefusedAtOnce) {
    const auto utf16 = [](const std::string& text, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char c : text) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const struct {
        const char* what;
        int attributes;
        int wide;  // 0: UTF-8, 1: UTF-16 LE, 2: UTF-16 BE
    } cases[] = {{"UTF-8", 160'000, 0}, {"UTF-16 LE", 95'000, 1}, {"UTF-16 BE", 95'000, 2}};
    for (const auto& c : cases) {
        std::string attributes;
        for (int i = 0; i < c.attributes; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
        std::string svg = std::string(c.wide ? "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" : "") +
                          R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><path)" + attributes +
                          R"( d="M0 0 L10 10 Z"/></svg>)";
        if (c.wide) svg = utf16(svg, c.wide == 2);
        ASSERT_LT(svg.size(), ShapeViewController::kMaxShapeFileBytes) << c.what;
        fixtures::writeShapeSVG("star-1.svg", svg);
        const auto run = orvtest::runLimitedChild(
            [] {
                auto controller = shapeWindow(fixtures::starLayer(), 3.1, CodeNotation::swift);
                controller->prepare();
                return controller->sourceTextView->textStorage().string().rfind("// SNIPPET GENERATION ERROR", 0) == 0 ? 0 : 3;
            },
            orvtest::kCpuScale, 30);
        EXPECT_TRUE(run.exited) << c.what << ": ended by signal " << run.status << " after " << run.cpuSeconds << " s";
        EXPECT_EQ(run.status, 0) << c.what;
        if (!orvtest::boundsRelaxed()) {
            EXPECT_LT(run.cpuSeconds, 1.0) << c.what;
            EXPECT_LT(run.maxResidentKilobytes, 300 * 1024) << c.what;
        }
    }
}

TEST_F(ShapeWindow, WithoutAPathTheErrorShowsInRed) {
    fixtures::writeShapeSVG("star-1.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4"/></svg>)");
    auto controller = shapeWindow(fixtures::starLayer(), 3.1, CodeNotation::swift);
    std::optional<plat::Image> picture;
    std::string title;
    std::weak_ptr<ShapeViewController> weak = controller;
    plat::DispatchQueue::main()->async([weak, &picture, &title] {
        auto running = weak.lock();
        if (!running || !running->codeWindow()) return;
        title = running->codeWindow()->title();
        picture = running->codeWindow()->renderImage();
        running->codeWindow()->performClose();
    });
    controller->showWindow();
    EXPECT_EQ(title, "Snippet");
    EXPECT_FALSE(plat::Application::shared().modalWindow());
    EXPECT_FALSE(controller->windowObserver);

    const auto& shown = controller->sourceTextView->textStorage();
    const std::string expected = std::string("// SNIPPET GENERATION ERROR\n//\n"
        "// Unfortunatelly we were unable to generate drawing code for the selected layer.\n//\n"
        "// Please, make sure that:\n// 1) this shape does not contain any bitmap images\n"
        "// 2) the whole design bundle was uploaded without any errors\n//\n"
        "// If the issue persists, please contact us at ") + kSupportEmailAddress;
    EXPECT_EQ(shown.string(), expected);
    ASSERT_EQ(shown.runs().size(), 1u);
    EXPECT_EQ(shown.runs()[0].attributes.foregroundColor, plat::systemRedColor());
    EXPECT_EQ(shown.runs()[0].attributes.font, syntaxFont());

    // Every glyph pixel of the text, as the window draws it, is red before all.
    ASSERT_TRUE(picture);
    auto clip = controller->sourceTextView->enclosingScrollView()->contentView();
    const plat::Rect area = clip->convertRectTo(clip->bounds(), nullptr);
    const int height = picture->pixelHeight();
    int glyphPixels = 0, otherPixels = 0;
    for (int x = int(area.minX()) + 1; x < int(area.maxX()) - 1; ++x)
        for (int y = height - int(area.maxY()) + 1; y < height - int(area.minY()) - 1; ++y) {
            const auto p = picture->pixel(x, y);
            if (p.r == 255 && p.g == 255 && p.b == 255) continue;
            ++glyphPixels;
            otherPixels += !(p.r > p.g && p.r > p.b);
        }
    EXPECT_GT(glyphPixels, 500);
    EXPECT_EQ(otherPixels, 0);

    // A layer without its SVG file says the same.
    std::filesystem::remove_all(home_.path() + "/.orvelt");
    auto missing = shapeWindow(fixtures::starLayer(), 3.1, CodeNotation::swift);
    missing->prepare();
    EXPECT_EQ(missing->sourceTextView->string(), expected);
}

}  // namespace
}  // namespace mirelo
