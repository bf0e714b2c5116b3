// The CSS section: the code made from the templates without indentation, what copy and the
// snippet window get (both drawn coloured, as ImageMagick reads them), and a confirmed options
// change (shown first, then stored, as plistlib reads the defaults file).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "testing/TestSupport.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "ibarchive/xcodeproject/FileSnippetViewController.h"
#include "inspector/CSSInspectorViewController.h"
#include "snippets/CSSConfigViewController.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace css_inspector_test {

using namespace mirelo;

// The plugin windows' store, with what the panel showed each time it stored options.
class WatchedStorage final : public LocalStorage {
public:
    // Takes the address of the fixture's pointer and not a share of the panel. The panel owns this
    // store, so a shared pointer back to it would keep both alive for good.
    explicit WatchedStorage(std::shared_ptr<CSSInspectorViewController>* panel) : panel_(panel) {}
    MireloColorMode colorMode() const override { return inner_.colorMode(); }
    void setColorMode(MireloColorMode mode) override { inner_.setColorMode(mode); }
    CSSConfig cssConfig() const override { return inner_.cssConfig(); }
    void saveCSSConfig(const CSSConfig& config) override {
        // The text is noted before the options are passed on, so the list tells what was on screen
        // at the moment of storing.
        shownWhenSaved.push_back((*panel_)->sourceTextView->string());
        inner_.saveCSSConfig(config);
    }
    std::vector<std::string> shownWhenSaved;

private:
    // The real store sits behind the recorder, so confirmed options do reach the defaults file,
    // where a test can read them back.
    PluginDefaultsLocalStorage inner_{OrveltUserDefaults::standard()};
    std::shared_ptr<CSSInspectorViewController>* panel_;
};

// A 100 × 50 design-pixel layer at (10, 20).
LayerPtr boxLayer(const LayerPtr& root) {
    auto layer = std::make_shared<Layer>();
    layer->type = std::string("layer");
    layer->name = std::string("Box");
    // The edges come in the order left, right, top, bottom: 110 - 10 gives the width of 100 and 70
    // - 20 the height of 50.
    layer->bounds = std::make_shared<Bounds>(10.0, 110.0, 20.0, 70.0);
    if (root) {
        // The link is made in both directions. With a null root the layer stays detached, which is
        // how the multiplier of one is tested.
        layer->ancestor = root;
        root->layers = {layer};
    }
    return layer;
}

// The baseline sets the scale of the generated lengths: with "@2x" the box's 100 design pixels
// come out as 50px, and with "@1x" they stay 100.
LayerPtr webRoot(const char* baseline) {
    auto root = std::make_shared<Layer>();
    root->type = std::string("web");
    root->baseline = std::string(baseline);
    root->bounds = std::make_shared<Bounds>(0.0, 400.0, 0.0, 400.0);
    return root;
}

// Each pattern begins at a line break, so this judges the lines after the first. A single newline
// at the very end passes.
bool hasIndentedOrBlankLine(const std::string& code) {
    return code.find("\n ") != std::string::npos || code.find("\n\t") != std::string::npos ||
           code.find("\n\n") != std::string::npos;
}

// The pixels of a view, as its window draws them and ImageMagick reads them, in the colour of CSS
// property names and in that of numbers (also where a glyph's edge blends it with the white).
struct SyntaxPixels {
    // Zero is also what remains when the picture can't be written or read, so a failed tool makes
    // the callers' minimum counts fail too.
    long propertyName = 0, number = 0;
};
SyntaxPixels syntaxPixelsShown(plat::Window& window, const plat::View& view) {
    SyntaxPixels counted;
    const std::string folder = plat::fs::makeTemporaryDirectory("css-drawn");
    const std::string png = folder + "/window.png";
    const plat::Image picture = window.renderImage();
    // Converting to no view gives window coordinates, whose vertical axis runs upwards from the
    // bottom.
    const plat::Rect area = view.convertRectTo(view.bounds(), nullptr);
    // The crop counts its offset from the top of the picture, so the vertical value is turned
    // round: in a picture 300 pixels high, a view whose upper edge is at 280 starts at row 300 -
    // 280 = 20.
    const std::string crop = std::to_string(int(area.width())) + "x" + std::to_string(int(area.height())) + "+" +
                             std::to_string(int(area.minX())) + "+" +
                             std::to_string(picture.pixelHeight() - int(area.maxY()));
    const auto read = picture.writePNG(png) ? orvtest::runTool("/usr/bin/convert", {png, "-crop", crop, "+repage",
                                                                                   "-format", "%c", "histogram:info:-"})
                                            : std::nullopt;
    // Deleted before the result is looked at, so the folder goes whether or not the tool
    // succeeded.
    plat::fs::removeItem(folder);
    if (!read || read->exitStatus != 0) return counted;
    std::istringstream lines(read->output);
    for (std::string line; std::getline(lines, line);) {
        long count = 0;
        int r = 0, g = 0, b = 0;
        // A histogram line gives a pixel count, a colon and the channels in brackets. Lines that
        // don't yield all four numbers are skipped.
        if (std::sscanf(line.c_str(), " %ld: (%d,%d,%d", &count, &r, &g, &b) != 4) continue;
        // The channels are compared with each other, not with exact colours, so blended glyph
        // edges count as well. (200,50,150) is a property name, as 200 ≥ 150 > 110, and
        // (50,50,200) is a number, as 200 > 110. White, black and greys have equal channels and
        // count as neither.
        if (r >= b && b > g + 60) counted.propertyName += count;
        else if (b > r + 60 && b > g + 60) counted.number += count;
    }
    return counted;
}

class CSSInspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults file's folder may not exist yet, and the file is later read straight from
        // disk.
        std::filesystem::create_directories(
            std::filesystem::path(OrveltUserDefaults::standard().path()).parent_path());
        // Fixes the starting options before the panel is made: lengths in pixels, and position on,
        // without which no left or top could be expected in the code.
        OrveltUserDefaults::standard().set(plat::Value(false), kCSSIsEmUnitsKey);
        OrveltUserDefaults::standard().set(plat::Value(true), kCSSIsPositionKey);
        panel = CSSInspectorViewController::make(nullptr, nullptr);
        storage = std::make_shared<WatchedStorage>(&panel);
        // The recording store replaces the panel's own before a layer is set, so no stored change
        // can go past it.
        panel->localStorage = storage;
        window->setContentViewController(panel);
        window->orderFront();
    }
    void TearDown() override {
        // The em value is cleared too, although the setup doesn't set it: a test that confirms
        // options stores one, and it would carry over to the next test.
        for (const char* key : {kCSSIsEmUnitsKey, kCSSIsPositionKey, kCSSEmValueKey})
            OrveltUserDefaults::standard().set(plat::Value(), key);
    }
    // What python's plistlib reads for a key of the defaults file.
    std::string storedValue(const char* key) {
        // Another process reads the file, so pending changes have to be written out first.
        OrveltUserDefaults::standard().synchronize();
        auto read = plat::runProcess(
            "/usr/bin/python3",
            {"-c", "import plistlib,sys\nprint(plistlib.load(open(sys.argv[1],'rb')).get(sys.argv[2]))",
             OrveltUserDefaults::standard().path(), key});
        // Python's print ends its output with a newline, which is why the expected values are
        // "True\n" and "16\n".
        return read && read->exitStatus == 0 ? read->output : "unreadable";
    }
    // Confirms the options popover with these options and runs what the confirmation posted.
    void confirmOptions(const CSSConfig& config) {
        // The popover is opened with the panel's own button, so the confirmation runs through the
        // callback that the panel gave it.
        panel->actionSetup(panel->setupButton.lock());
        auto presented = panel->presentedViewControllers();
        ASSERT_EQ(presented.size(), 1u);
        auto options = std::dynamic_pointer_cast<CSSConfigViewController>(presented[0]);
        ASSERT_TRUE(options);
        options->configure(config);
        options->actionRebuild(nullptr);
        // The list must still be empty here, so this helper suits the first confirmation in a
        // test.
        EXPECT_TRUE(storage->shownWhenSaved.empty()) << "stored only on the main queue's turn";
        plat::RunLoop::drain();
        EXPECT_TRUE(panel->presentedViewControllers().empty());
    }

    std::shared_ptr<CSSInspectorViewController> panel;
    std::shared_ptr<WatchedStorage> storage;
    std::shared_ptr<plat::Window> window = std::make_shared<plat::Window>(plat::Rect{0, 0, 300, 300});
};

TEST(CSSIndentation, LinesLoseTheirIndentationAndBlankLinesGo) {
    // The indentation before "top" goes, and the two newlines at the end shrink to one.
    EXPECT_EQ(cssWithoutIndentation("left: 1px;\n    top: 2px;\n\n"), "left: 1px;\ntop: 2px;\n");
    // A line break with the white space and further breaks after it becomes a single newline. The
    // text therefore keeps one newline at its start, and the line holding just a tab disappears.
    EXPECT_EQ(cssWithoutIndentation("\n\n  a;\n\t\n b;"), "\na;\nb;");
    EXPECT_EQ(cssWithoutIndentation("one"), "one");
}

TEST_F(CSSInspectorTest, TheLayersCodeShowsColouredWithoutIndentationAndIsCopied) {
    auto root = webRoot("@2x");
    panel->setLayer(boxLayer(root), root);
    ASSERT_TRUE(panel->code);
    // At "@2x" the lengths are halved: the width is 100 / 2 = 50 and the left edge 10 / 2 = 5.
    EXPECT_NE(panel->code->find("width: 50px;"), std::string::npos) << *panel->code;
    EXPECT_NE(panel->code->find("left: 5px;"), std::string::npos) << *panel->code;
    EXPECT_FALSE(hasIndentedOrBlankLine(*panel->code)) << *panel->code;
    EXPECT_EQ(panel->sourceTextView->string(), *panel->code);
    // Text in one colour throughout would be a single run. The pixel counts below then show that
    // the colours also reach the screen.
    EXPECT_GT(panel->sourceTextView->textStorage().runs().size(), 1u) << "coloured";
    const SyntaxPixels drawn = syntaxPixelsShown(*window, *panel->sourceTextView);
    EXPECT_GT(drawn.propertyName, 20);
    EXPECT_GT(drawn.number, 5);
    panel->copyAction(nullptr);
    EXPECT_EQ(plat::Pasteboard::general()->stringForType(), *panel->code);
}

TEST_F(CSSInspectorTest, ConfirmedOptionsRegenerateAtOnceAndAreStoredAfterTheNewCodeShows) {
    auto root = webRoot("@2x");
    panel->setLayer(boxLayer(root), root);
    const std::string before = *panel->code;
    // The options are em units, position and the em value, in that order. The last of them is read
    // back from the file as 16.
    confirmOptions({true, true, 16});
    EXPECT_NE(panel->code, before);
    EXPECT_NE(panel->code->find("em;"), std::string::npos) << *panel->code;
    ASSERT_EQ(storage->shownWhenSaved.size(), 1u);
    // The recorded text equals the new code, so the view had been updated by the time the options
    // were stored.
    EXPECT_EQ(storage->shownWhenSaved[0], *panel->code);
    EXPECT_EQ(storedValue(kCSSIsEmUnitsKey), "True\n");
    EXPECT_EQ(storedValue(kCSSEmValueKey), "16\n");
}

TEST_F(CSSInspectorTest, TheOptionsPopoverIsFreedOnceConfirmed) {
    auto root = webRoot("@1x");
    panel->setLayer(boxLayer(root), root);
    panel->actionSetup(panel->setupButton.lock());
    auto presented = panel->presentedViewControllers();
    ASSERT_EQ(presented.size(), 1u);
    std::weak_ptr<plat::ViewController> options = presented[0];
    // The list holds a strong reference of its own, which would keep the popover alive and spoil
    // the check at the end.
    presented.clear();
    // The locked pointer lives no longer than this statement, so the test holds nothing when the
    // queue is drained.
    if (auto shown = std::dynamic_pointer_cast<CSSConfigViewController>(options.lock())) shown->actionRebuild(nullptr);
    plat::RunLoop::drain();
    EXPECT_TRUE(panel->presentedViewControllers().empty());
    EXPECT_TRUE(options.expired()) << "its confirmation callback keeps it alive";
}

TEST_F(CSSInspectorTest, WithoutARootLayerTheMultiplierIsOne) {
    panel->setLayer(boxLayer(nullptr), nullptr);
    confirmOptions({true, false, 17});
    ASSERT_TRUE(panel->code);
    // The width stays in pixels although em units are on, and undivided: 100 / 1 = 100.
    EXPECT_NE(panel->code->find("width: 100px;"), std::string::npos) << *panel->code;
}

TEST_F(CSSInspectorTest, TheSnippetWindowShowsTheCSSWithoutALanguageChoice) {
    auto root = webRoot("@1x");
    panel->setLayer(boxLayer(root), root);
    std::shared_ptr<FileSnippetViewController> shown;
    SyntaxPixels drawn;
    // Queued beforehand because the snippet action doesn't return until its modal window closes.
    // This block runs while that window is up.
    plat::DispatchQueue::main()->async([&shown, &drawn] {
        auto modal = plat::Application::shared().modalWindow();
        if (!modal) return;
        shown = std::dynamic_pointer_cast<FileSnippetViewController>(modal->contentViewController());
        if (shown) {
            // The text view can be larger than its scroll view, so the visible part is measured:
            // the crop must lie within what the window draws.
            auto scroll = shown->sourceTextView->enclosingScrollView();
            const plat::View& visible =
                scroll ? static_cast<const plat::View&>(*scroll->contentView()) : *shown->sourceTextView;
            drawn = syntaxPixelsShown(*modal, visible);
        }
        // Closes the window even if its content wasn't the expected controller, as the snippet
        // action would otherwise never return.
        modal->performClose();
    });
    panel->snippetAction(panel->snippetButton.lock());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->language, SnippetLanguage::css);
    EXPECT_EQ(shown->enableLanguageChooser, false);
    EXPECT_TRUE(shown->langPopUpButton.lock()->isHidden());
    EXPECT_EQ(shown->sourceTextView->string(), *panel->code);
    // The window draws the code coloured as the panel does.
    EXPECT_GT(drawn.propertyName, 20);
    EXPECT_GT(drawn.number, 5);
}

TEST_F(CSSInspectorTest, WithoutCodeCopyAndSnippetDoNothing) {
    // A bundle without the templates gives no code.
    auto saved = plat::Bundle::main();
    const std::string folder = plat::fs::makeTemporaryDirectory("css-no-templates");
    std::filesystem::create_directories(folder + "/Contents/Resources");
    plat::Bundle::setMain(plat::Bundle::open(folder));
    auto root = webRoot("@1x");
    panel->setLayer(boxLayer(root), root);
    // Restored before the first check, so a failing one can't leave the other tests with a bundle
    // that has no templates.
    plat::Bundle::setMain(saved);
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(panel->code);
    EXPECT_EQ(panel->sourceTextView->string(), "");
    EXPECT_EQ(panel->snippet(SnippetLanguage::css).length(), 0u);

    plat::Pasteboard::general()->clearContents();
    plat::Pasteboard::general()->setString("kept");
    panel->copyAction(nullptr);
    EXPECT_EQ(plat::Pasteboard::general()->stringForType(), "kept");
    bool modalShown = false;
    // If a window did appear, this would record it and close it, so the test fails and doesn't
    // hang.
    plat::DispatchQueue::main()->async([&modalShown] {
        if (auto modal = plat::Application::shared().modalWindow()) {
            modalShown = true;
            modal->performClose();
        }
    });
    panel->snippetAction(panel->snippetButton.lock());
    // With no modal window the block hasn't run yet. It has to run here, while the flag it refers
    // to still exists.
    plat::RunLoop::drain();
    EXPECT_FALSE(modalShown);
}

TEST_F(CSSInspectorTest, NoLayerKeepsWhatTheViewShowed) {
    auto root = webRoot("@1x");
    panel->setLayer(boxLayer(root), root);
    const std::string shown = panel->sourceTextView->string();
    panel->layer = nullptr;
    // These options differ from the ones in force, so text generated anew would probably not match
    // what was shown before.
    panel->regenerateCSS({true, true, 10}, MireloColorMode::rgba, 1);
    EXPECT_EQ(panel->sourceTextView->string(), shown);
}

}  // namespace css_inspector_test
